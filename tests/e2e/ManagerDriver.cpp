#include "ManagerDriver.h"

#include "UtilsUnit.h"
#include "WinHandles.h"
#include "WinText.h"
#include "res/resource.h"

#include <gtest/gtest.h>

TManagerInstallation::TManagerInstallation(const TOptions& options)
{
    _folder.WriteFile(L"bin\\readme.txt", "");
    _folder.WriteFile(L"tomcat\\conf\\server.xml", options.ServerXml);
    _folder.WriteFile(L"tomcat\\webapps\\kestrin\\WEB-INF\\web.xml", "<web-app/>");
    _folder.WriteFile(L"jre\\bin\\readme.txt", "");
    _folder.WriteFile(L"backup\\readme.txt", "");
    if (options.InstallTomcatScript)
        _folder.WriteFile(L"bin\\install_tomcat_service.bat", "@echo off\r\n");
    if (options.Psql)
        _folder.WriteFile(L"pgsql\\bin\\psql.exe", "");
    CreateDirectoryW(ManagerFolder().c_str(), nullptr);
    EXPECT_TRUE(CopyFileW(HelperPath(L"KsManager.exe").c_str(), Program().c_str(), FALSE));
}

TManagerProcess::TManagerProcess(const std::wstring& program, const std::wstring& arguments)
{
    std::wstring command = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup{sizeof(startup)};
    EXPECT_TRUE(CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &_process))
        << "cannot start " << testing::PrintToString(program) << ": " << GetLastError();
}

TManagerProcess::~TManagerProcess()
{
    if (!_process.hProcess)
        return;
    if (Running()) {
        TerminateProcess(_process.hProcess, 1);
        WaitForSingleObject(_process.hProcess, 10000);
    }
    CloseHandle(_process.hThread);
    CloseHandle(_process.hProcess);
}

void EndLaunched(std::unique_ptr<TManagerProcess>& process, const std::wstring& installationRoot)
{
    process.reset();
    if (installationRoot.empty())
        return;
    const auto exists = [&] { return GetFileAttributesW(installationRoot.c_str()) != INVALID_FILE_ATTRIBUTES; };
    // Wine lets the program's image go a moment after the process was reported ended.
    for (int attempt = 0; attempt < 50 && !DeleteDirectory(installationRoot) && exists(); ++attempt)
        Sleep(100);
    EXPECT_FALSE(exists()) << "the installation " << WideToUtf8(installationRoot) << " stayed";
}

bool TManagerProcess::WaitForExit(DWORD timeoutMs, DWORD* exitCode) const
{
    if (!_process.hProcess || WaitForSingleObject(_process.hProcess, timeoutMs) != WAIT_OBJECT_0)
        return false;
    if (exitCode)
        GetExitCodeProcess(_process.hProcess, exitCode);
    return true;
}

namespace {
// A top-level window of one process that a test waits for.
struct TWindowSearch {
    DWORD ProcessId;
    const wchar_t* ClassName;
    const std::wstring* Caption;
    HWND Found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM lParam)
{
    auto* search = reinterpret_cast<TWindowSearch*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (pid != search->ProcessId || wcscmp(name, search->ClassName) != 0)
        return TRUE;
    if (search->Caption && (!IsWindowVisible(window) || TextOf(window) != *search->Caption))
        return TRUE;
    search->Found = window;
    return FALSE;
}

HWND WaitForWindow(TWindowSearch search, DWORD timeoutMs)
{
    WaitUntil(
        [&] {
            EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
            return search.Found != nullptr;
        },
        timeoutMs);
    return search.Found;
}
} // namespace

HWND TManagerProcess::FindWindowOfClass(const wchar_t* className, DWORD timeoutMs) const
{
    return WaitForWindow({_process.dwProcessId, className, nullptr, nullptr}, timeoutMs);
}

bool TManagerProcess::WaitForFirstCheck(DWORD timeoutMs) const
{
    const HWND tray = TrayWindow(timeoutMs);
    return tray && WaitUntil([&] { return !TextOf(tray).empty(); }, timeoutMs);
}

std::wstring TextOf(HWND window)
{
    wchar_t text[1024] = {};
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, nullptr);
    return text;
}

namespace {
struct TWindowList {
    DWORD ProcessId;
    std::string Text;
};

BOOL CALLBACK ListVisibleWindow(HWND window, LPARAM lParam)
{
    auto* list = reinterpret_cast<TWindowList*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != list->ProcessId || !IsWindowVisible(window))
        return TRUE;
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    list->Text += (list->Text.empty() ? "" : ", ") + WideToUtf8(name) + " \"" + WideToUtf8(TextOf(window)) + "\"" +
                  (IsWindowEnabled(window) ? "" : " (disabled)");
    return TRUE;
}
} // namespace

std::string VisibleWindowsOf(DWORD processId)
{
    TWindowList list{processId, {}};
    EnumWindows(ListVisibleWindow, reinterpret_cast<LPARAM>(&list));
    return list.Text;
}

LRESULT ItemData(HWND list, int index)
{
    DWORD_PTR data = 0;
    SendMessageTimeoutW(list, LB_GETITEMDATA, index, 0, SMTO_NORMAL, 5000, &data);
    return static_cast<LRESULT>(data);
}

void SelectService(HWND mainWindow, int index)
{
    const HWND list = GetDlgItem(mainWindow, IDC_SERVICES);
    SendMessageTimeoutW(list, LB_SETCURSEL, index, 0, SMTO_NORMAL, 5000, nullptr);
    PostMessageW(mainWindow, WM_COMMAND, MAKEWPARAM(IDC_SERVICES, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

bool SignalStopEvent()
{
    const HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"LarkspireEventStopSvcMgr");
    if (!event)
        return false;
    const bool set = SetEvent(event) != FALSE;
    CloseHandle(event);
    return set;
}

namespace {
const wchar_t RefreshTimePath[] = L"SOFTWARE\\Quenmoor\\ServiceManager\\RefreshTime";
} // namespace

HWND FindDialog(DWORD processId, const std::wstring& caption, DWORD timeoutMs)
{
    return WaitForWindow({processId, L"#32770", &caption, nullptr}, timeoutMs);
}

std::wstring MessageText(HWND box) { return TextOf(GetDlgItem(box, 0xFFFF)); }

namespace {
BOOL CALLBACK MatchVisibleEdit(HWND child, LPARAM lParam)
{
    wchar_t name[16] = {};
    GetClassNameW(child, name, 16);
    if (_wcsicmp(name, L"Edit") != 0 || !IsWindowVisible(child))
        return TRUE;
    *reinterpret_cast<HWND*>(lParam) = child;
    return FALSE;
}
} // namespace

HWND FileNameEdit(HWND dialog)
{
    HWND found = nullptr;
    EnumChildWindows(dialog, MatchVisibleEdit, reinterpret_cast<LPARAM>(&found));
    return found;
}

void PressButton(HWND dialog, int id)
{
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

DWORD ServiceState(const std::wstring& name)
{
    const unique_schandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const unique_schandle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_STATUS));
    SERVICE_STATUS status{};
    return service && QueryServiceStatus(service.get(), &status) ? status.dwCurrentState : 0;
}

TCheckInterval::TCheckInterval(DWORD seconds) { WriteRegInteger(RefreshTimePath, seconds, HKEY_LOCAL_MACHINE); }

TCheckInterval::~TCheckInterval() { DeleteRegValue(RefreshTimePath, HKEY_LOCAL_MACHINE, false); }
