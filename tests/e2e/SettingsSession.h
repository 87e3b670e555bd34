// The settings dialog of a running KsManager.exe driven from outside, and the registry
// values a save writes, as the settings tests read and reset them.
#pragma once

#include "ManagerDriver.h"

#include <windows.h>

#include <commctrl.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// A message sent to a window of another process; 0 when it is not answered within 20 seconds.
LRESULT Ask(HWND window, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
bool Shown(HWND window);
bool Checked(HWND box);
void SetChecked(HWND box, bool checked);
void SetText(HWND control, const std::wstring& text);
// Posts Enter to a control of a dialog, as the keyboard sends it.
void PressEnter(HWND control);
std::wstring ComboItem(HWND combo, int index);
// The selected entry's text; empty when none is selected.
std::wstring ComboSelection(HWND combo);
// The tree's node at this index among the top-level nodes; null when there is none.
HTREEITEM TreeNode(HWND tree, int index);
// Holds Ctrl down or lets it go, as the keyboard does.
void PressControl(bool down);

// What Choose JDK and the Java page say when Procrun's Jvm value names no runtime, and what
// Choose JDK says of a path typed but not yet confirmed.
inline constexpr wchar_t NoRuntimeChosen[] =
    L"No Java runtime is chosen: the service uses the one registered as the system's default";
inline constexpr wchar_t ConfirmThePath[] = L"Press Enter to look for a Java runtime in this folder";

const wchar_t ProcrunKey[] = L"SOFTWARE\\Apache Software Foundation\\Procrun 2.0";
const wchar_t JavaKey[] = L"SOFTWARE\\Apache Software Foundation\\Procrun 2.0\\Tomcat8\\Parameters\\Java";
const wchar_t ManagerKey[] = L"SOFTWARE\\Quenmoor\\ServiceManager";
const wchar_t RunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr bool View64 = true, View32 = false;

// Registry values under HKEY_LOCAL_MACHINE in either view; a failed write fails the test.
void SetValue(const wchar_t* key, const wchar_t* name, DWORD type, const void* data, DWORD size, bool view64);
void SetString(const wchar_t* key, const wchar_t* name, const std::wstring& value, bool view64, DWORD type = REG_SZ);
void SetMultiString(const wchar_t* key, const wchar_t* name, const std::vector<std::wstring>& entries);
void SetDword(const wchar_t* key, const wchar_t* name, DWORD value);
// A value's type and bytes; nothing when it cannot be read.
std::optional<std::pair<DWORD, std::string>> RawValue(const wchar_t* key, const wchar_t* name, bool view64);
std::optional<std::wstring> StringValue(const wchar_t* key, const wchar_t* name, bool view64);
std::optional<DWORD> DwordValue(const wchar_t* key, const wchar_t* name);
void DeleteValue(const wchar_t* key, const wchar_t* name, bool view64);

// The manager's, the Run list's and Procrun's values that a save may write, absent before and after.
class TRegistryState {
public:
    TRegistryState();
    ~TRegistryState();
    TRegistryState(const TRegistryState&) = delete;
    TRegistryState& operator=(const TRegistryState&) = delete;
};

enum TOpenedFrom { ofButton, ofTray };

// The manager and its settings dialog.
class TSettingsSession {
public:
    explicit TSettingsSession(const TManagerInstallation& installation);
    TManagerProcess& Manager() { return _manager; }
    HWND Main() const { return _main; }
    HWND Dialog() const { return _dialog; }
    HWND Item(int id) const { return GetDlgItem(_dialog, id); }

    // Opens the dialog through the main window's button or the tray menu; true when it shows.
    bool Open(TOpenedFrom from = ofButton);
    // OK; true when the dialog closed, as after a save without failures.
    bool Confirm();
    bool Cancel();
    void SelectPage(int page);
    // Chooses the first page with Ctrl held down, which reveals the debug switch.
    void RevealDebugSwitch();
    // The text of the message box the program shows, which is then closed with `button`;
    // "<no message box>" when none comes within the time.
    std::wstring TakeMessageBox(int button = IDOK, DWORD timeoutMs = 60000);

private:
    TManagerProcess _manager;
    HWND _main = nullptr;
    HWND _tray = nullptr;
    HWND _dialog = nullptr;
};
