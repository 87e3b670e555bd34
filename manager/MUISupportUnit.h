// Fills the string table with the built-in language and applies it to the
// forms; writes the forms' current texts as a language file for translators.
#pragma once

#include "Form.h"
#include "ResourceStrings.h"

#include <string>

// Loads the RCDATA resource LANGFILE into AppStrings; false when it is missing or unreadable.
bool LoadBuiltInLanguage();
// Replaces the form's caption and its components' texts by the table's, keyed by
// class name + component name (+ item index or "Hint"); missing keys keep the texts.
void TranslateForm(const TResourceStrings& strings, TForm& form);
// TranslateForm for every form of the application, in creation order.
void TranslateAllForms(const TResourceStrings& strings);
// Writes every form's current texts as "key=text" lines (CR LF, ANSI code page);
// throws std::runtime_error when the file cannot be written.
void ExportLanguageFile(const std::wstring& path);
// With "/lang_probe" (any letter case) as the first argument: writes temp.lng beside the
// program, keeps the main form hidden and asks the application to end.
void CheckLanguageExportSwitch();
// The table becomes the built-in language with the language file at `path` over it: the file's
// texts where it has them, the built-in English for every key it lacks and for every configuration
// key (ConfigurationKeys), whatever the file says; the result names the keys it set in vain. A file
// that cannot be opened leaves the table alone.
TTranslationLoad LoadLanguageFile(const std::wstring& path);
// At start: the language file the registry value of `res_manager_language_regkey` names, when it
// names an existing one; otherwise, and when the value cannot be read, the built-in language stays.
void LoadChosenLanguage();
// Loads the language file named by the registry value of `res_manager_language_regkey`; when it names
// no existing file, "lang\manager.lng" beside the program is loaded and recorded there instead (a
// failed write is ignored). With no value and no such file the built-in language is loaded; a value
// that names a file that is gone leaves the table alone. Throws ERegistryError when the value cannot
// be read.
void LoadLanguageFromRegistry();
