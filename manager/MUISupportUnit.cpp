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
    const std::wstring& f = form.ClassName();
    form.SetCaption(Lookup(strings, f, form.Caption()));
    for (const auto& component : form.Components()) {
        const std::wstring key = f + component->Name();
        const TComponentKind kind = component->Kind();
        if (HasCaption(kind))
            component->SetCaption(Lookup(strings, key, component->Caption()));
        if (kind == ckSpeedButton || kind == ckCheckBox)
            component->SetHint(Lookup(strings, key + L"Hint", component->Hint()));
        if (kind == ckComboBox || kind == ckListBox) {
            const int selected = component->ItemIndex();
            for (int i = 0; i < component->ItemCount(); ++i)
                component->SetItem(i, Lookup(strings, key + std::to_wstring(i), component->Item(i)));
            component->SetItemIndex(selected);
        }
        if (kind == ckTreeView)
            for (int i = 0; i < component->ItemCount(); ++i)
                component->SetItem(i, Lookup(strings, key + std::to_wstring(i), component->Item(i)));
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

void LoadLanguageFile(const std::wstring& path)
{
    TResourceStrings builtIn;
    const std::string_view bytes = RcDataResource(nullptr, L"LANGFILE");
    if (!bytes.empty())
        builtIn.LoadFromStream(bytes);
    // A file that breaks off while being read still gets the built-in texts for what it did not give.
    AppStrings().LoadFromFile(WideToUtf8(path));
    AppStrings().AppendMissing(builtIn);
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
