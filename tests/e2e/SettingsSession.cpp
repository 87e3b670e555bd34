#include "SettingsSession.h"

#include "res/resource.h"

#include <gtest/gtest.h>

#include <cstring>

LRESULT Ask(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, msg, wParam, lParam, SMTO_NORMAL, 20000, &result);
    return static_cast<LRESULT>(result);
}

bool Shown(HWND window)
{
    return window && IsWindowVisible(window) != FALSE;
}

bool Checked(HWND box)
{
    return Ask(box, BM_GETCHECK) == BST_CHECKED;
}

void SetChecked(HWND box, bool checked)
{
    Ask(box, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED);
}

void SetText(HWND control, const std::wstring& text)
{
    Ask(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void PressEnter(HWND control)
{
    PostMessageW(control, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    PostMessageW(control, WM_KEYUP, VK_RETURN, 0xC01C0001);
}

std::wstring ComboItem(HWND combo, int index)
{
    wchar_t text[512] = {};
    if (Ask(combo, CB_GETLBTEXTLEN, index) >= 512)
        return {};
    Ask(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
    return text;
}

std::wstring ComboSelection(HWND combo)
{
    const auto index = static_cast<int>(Ask(combo, CB_GETCURSEL));
    return index < 0 ? L"" : ComboItem(combo, index);
}

HTREEITEM TreeNode(HWND tree, int index)
{
    auto node = reinterpret_cast<HTREEITEM>(Ask(tree, TVM_GETNEXTITEM, TVGN_ROOT));
    for (int i = 0; i < index && node; ++i)
        node = reinterpret_cast<HTREEITEM>(Ask(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(node)));
    return node;
}

void PressControl(bool down)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_CONTROL;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof(input));
}

namespace {
REGSAM ViewFlag(bool view64)
{
    return view64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}
} // namespace

void SetValue(const wchar_t* key, const wchar_t* name, DWORD type, const void* data, DWORD size, bool view64)
{
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE | ViewFlag(view64), nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(handle, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(handle);
}

void SetString(const wchar_t* key, const wchar_t* name, const std::wstring& value, bool view64, DWORD type)
{
    SetValue(key, name, type, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)), view64);
}

void SetMultiString(const wchar_t* key, const wchar_t* name, const std::vector<std::wstring>& entries)
{
    std::wstring text;
    for (const std::wstring& entry : entries)
        text += entry + L'\0';
    SetValue(key, name, REG_MULTI_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)), View32);
}

void SetDword(const wchar_t* key, const wchar_t* name, DWORD value)
{
    SetValue(key, name, REG_DWORD, &value, sizeof(value), View32);
}

std::optional<std::pair<DWORD, std::string>> RawValue(const wchar_t* key, const wchar_t* name, bool view64)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | ViewFlag(view64), &handle) != ERROR_SUCCESS)
        return std::nullopt;
    std::string data(4096, '\0');
    DWORD type = 0, size = static_cast<DWORD>(data.size());
    const LONG status = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size);
    return std::make_pair(type, data);
}

std::optional<std::wstring> StringValue(const wchar_t* key, const wchar_t* name, bool view64)
{
    const auto raw = RawValue(key, name, view64);
    if (!raw || raw->first != REG_SZ)
        return std::nullopt;
    std::wstring text(raw->second.size() / sizeof(wchar_t), L'\0');
    memcpy(text.data(), raw->second.data(), text.size() * sizeof(wchar_t));
    return text.substr(0, text.find(L'\0'));
}

std::optional<DWORD> DwordValue(const wchar_t* key, const wchar_t* name)
{
    const auto raw = RawValue(key, name, View32);
    if (!raw || raw->first != REG_DWORD || raw->second.size() != sizeof(DWORD))
        return std::nullopt;
    DWORD value = 0;
    memcpy(&value, raw->second.data(), sizeof(value));
    return value;
}

void DeleteValue(const wchar_t* key, const wchar_t* name, bool view64)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_SET_VALUE | ViewFlag(view64), &handle) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(handle, name);
    RegCloseKey(handle);
}

namespace {
void ClearRegistryState()
{
    DeleteValue(ManagerKey, L"RefreshTime", View32);
    DeleteValue(ManagerKey, L"Language", View32);
    DeleteValue(RunKey, L"ServiceManager", View64);
    HKEY procrun = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ProcrunKey, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &procrun) == ERROR_SUCCESS) {
        RegDeleteTreeW(procrun, L"Tomcat8");
        RegCloseKey(procrun);
    }
}
} // namespace

TRegistryState::TRegistryState()
{
    ClearRegistryState();
}

TRegistryState::~TRegistryState()
{
    ClearRegistryState();
}

TSettingsSession::TSettingsSession(const TManagerInstallation& installation) : _manager(installation.Program())
{
    EXPECT_TRUE(_manager.WaitForFirstCheck());
    _main = _manager.MainWindow();
    _tray = _manager.TrayWindow();
}

bool TSettingsSession::Open(TOpenedFrom from)
{
    if (from == ofButton)
        PostMessageW(_main, WM_COMMAND, IDC_SETTINGSBUTTON, 0);
    else
        PostMessageW(_tray, WM_COMMAND, IDM_SETTINGS, 0);
    _dialog = _manager.FindWindowOfClass(L"TSettingsForm");
    return _dialog && WaitUntil([&] { return Shown(_dialog); });
}

bool TSettingsSession::Confirm()
{
    PressButton(_dialog, IDC_ST_OKBUTTON);
    return WaitUntil([&] { return !Shown(_dialog); });
}

bool TSettingsSession::Cancel()
{
    PressButton(_dialog, IDC_ST_CANCELBUTTON);
    return WaitUntil([&] { return !Shown(_dialog); });
}

void TSettingsSession::SelectPage(int page)
{
    const HWND tree = Item(IDC_ST_TREEMENU);
    Ask(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(TreeNode(tree, page)));
}

void TSettingsSession::RevealDebugSwitch()
{
    SelectPage(1);
    PressControl(true);
    // The window thread learns of the key when it reads its input; nothing shows that it has.
    Sleep(500);
    SelectPage(0);
    PressControl(false);
}

std::wstring TSettingsSession::TakeMessageBox(int button, DWORD timeoutMs)
{
    // A box is found as soon as its window exists; its text comes a moment later.
    HWND box = nullptr;
    std::wstring text;
    WaitUntil(
        [&] {
            box = _manager.FindWindowOfClass(L"#32770", 0);
            text = box && IsWindowVisible(box) ? TextOf(GetDlgItem(box, 0xFFFF)) : L"";
            return !text.empty();
        },
        timeoutMs);
    if (text.empty())
        return L"<no message box>";
    PostMessageW(box, WM_COMMAND, button, 0);
    WaitUntil([&] { return !IsWindow(box); });
    return text;
}
