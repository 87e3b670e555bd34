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
// Loads the language file named by the registry value of `res_manager_language_regkey`; when it names
// no existing file, "lang\manager.lng" beside the program is loaded and recorded there instead (a
// failed write is ignored). Leaves the table alone when neither exists. Throws ERegistryError when
// the value cannot be read.
void LoadLanguageFromRegistry();
