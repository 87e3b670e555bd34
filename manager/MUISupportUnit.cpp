#include "MUISupportUnit.h"

#include "Application.h"
#include "MegaUtils.h"
#include "PlatformText.h"
#include "UtilsUnit.h"
#include "WinText.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {
std::wstring Lookup(const TResourceStrings& strings, const std::wstring& key, const std::wstring& current)
{
    return Utf8ToWide(strings.GetString(WideToUtf8(key), WideToUtf8(current)));
}

bool HasCaption(TComponentKind kind)
{
    switch (kind) {
    case ckLabel:
    case ckButton:
    case ckBitBtn:
    case ckSpeedButton:
    case ckCheckBox:
    case ckAction:
    case ckRadioGroup:
    case ckGroupBox:
    case ckMenuItem:
        return true;
    default:
        return false;
    }
}

// A text holding line breaks would split its line; they are written as the "\n" escape
// that the reader turns back into a line break.
std::string ExportText(const std::wstring& text)
{
    std::string out;
    const std::string utf8 = WideToUtf8(text);
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\n' || utf8[i] == '\r') {
            out += "\\n";
            if (i + 1 < utf8.size() && (utf8[i + 1] == '\n' || utf8[i + 1] == '\r') && utf8[i + 1] != utf8[i])
                ++i;
        } else {
            out += utf8[i];
        }
    }
    return out;
}

std::wstring LanguageValuePath()
{
    return GetText("res_manager_language_regkey", "SOFTWARE\\Orvane software\\ServiceManager\\Language");
}
} // namespace

bool LoadBuiltInLanguage()
{
    const std::string_view bytes = RcDataResource(nullptr, L"LANGFILE");
    return !bytes.empty() && AppStrings().LoadFromStream(bytes);
}

void TranslateForm(const TResourceStrings& strings, TForm& form)
{
    // Only a text the language changes is set again: every set is a round trip to the window system,
    // and with the built-in language, at the start, almost none changes.
    const auto translate = [&strings](const std::wstring& key, const std::wstring& current, auto set) {
        std::wstring text = Lookup(strings, key, current);
        if (text != current)
            set(text);
    };
    const std::wstring& f = form.ClassName();
    translate(f, form.Caption(), [&form](const std::wstring& text) { form.SetCaption(text); });
    for (const auto& component : form.Components()) {
        const std::wstring key = f + component->Name();
        const TComponentKind kind = component->Kind();
        TComponent& c = *component;
        if (HasCaption(kind))
            translate(key, c.Caption(), [&c](const std::wstring& text) { c.SetCaption(text); });
        if (kind == ckSpeedButton || kind == ckCheckBox)
            translate(key + L"Hint", c.Hint(), [&c](const std::wstring& text) { c.SetHint(text); });
        if (kind == ckComboBox || kind == ckListBox || kind == ckTreeView) {
            const int selected = c.ItemIndex();
            bool changed = false;
            for (int i = 0; i < c.ItemCount(); ++i)
                translate(key + std::to_wstring(i), c.Item(i), [&c, &changed, i](const std::wstring& text) {
                    c.SetItem(i, text);
                    changed = true;
                });
            if (changed && kind != ckTreeView)
                c.SetItemIndex(selected);
        }
    }
}

void TranslateAllForms(const TResourceStrings& strings)
{
    for (TForm* form : Application().Forms())
        if (form)
            TranslateForm(strings, *form);
}

void ExportLanguageFile(const std::wstring& path)
{
    std::string text;
    auto line = [&](const std::wstring& key, const std::wstring& value) {
        text += WideToUtf8(key) + "=" + ExportText(value) + "\r\n";
    };
    for (TForm* form : Application().Forms()) {
        if (!form)
            continue;
        const std::wstring& f = form->ClassName();
        line(f, form->Caption());
        for (const auto& component : form->Components()) {
            const std::wstring key = f + component->Name();
            const TComponentKind kind = component->Kind();
            if (HasCaption(kind))
                line(key, component->Caption());
            if (kind == ckSpeedButton)
                line(key + L"Hint", component->Hint());
            if (kind == ckComboBox || kind == ckListBox || kind == ckTreeView)
                for (int i = 0; i < component->ItemCount(); ++i)
                    line(key + std::to_wstring(i), component->Item(i));
        }
    }
    const std::string bytes = SystemText().Utf8ToAnsi(text);
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("Cannot create file \"" + WideToUtf8(path) + "\".");
}

void CheckLanguageExportSwitch()
{
    if (FirstArgumentLower() != L"/lang_probe")
        return;
    Application().ShowMainForm = false;
    ExportLanguageFile(ProgramFolder() + L"temp.lng");
    Application().Terminate();
}

TTranslationLoad LoadLanguageFile(const std::wstring& path)
{
    TResourceStrings builtIn;
    const std::string_view bytes = RcDataResource(nullptr, L"LANGFILE");
    if (!bytes.empty())
        builtIn.LoadFromStream(bytes);
    // A file that breaks off while being read still gets the built-in texts for what it did not give.
    return AppStrings().LoadTranslation(WideToUtf8(path), builtIn);
}

void LoadChosenLanguage()
{
    std::wstring file;
    try {
        ReadRegString(LanguageValuePath(), HKEY_LOCAL_MACHINE, file, false);
    } catch (const ERegistryError&) {
        // An unreadable choice must not keep the program from starting: it starts in English.
        return;
    }
    if (FileExists(file))
        LoadLanguageFile(file);
}

void LoadLanguageFromRegistry()
{
    std::wstring file;
    ReadRegString(LanguageValuePath(), HKEY_LOCAL_MACHINE, file, false);
    if (!FileExists(file)) {
        const std::wstring fallback = ProgramFolder() + L"lang\\manager.lng";
        if (FileExists(fallback)) {
            file = fallback;
            try {
                WriteRegString(LanguageValuePath(), fallback, HKEY_LOCAL_MACHINE, false);
            } catch (const ERegistryError&) {
                // The choice is recorded next time; the language is loaded all the same.
            }
        } else if (file.empty()) {
            // No choice at all is the built-in language, also after another one was in use.
            LoadBuiltInLanguage();
            return;
        }
    }
    if (FileExists(file))
        LoadLanguageFile(file);
}
