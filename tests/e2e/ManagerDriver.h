// Drives a running KsManager.exe from outside, as a user or another program
// would: finds its windows, reads their texts and sends commands.
#pragma once

#include "TestSupport.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

// A fixture installation: the program in "manager" one level below the root, with
// the folders and files the Server Manager looks for.
class TManagerInstallation {
public:
    struct TOptions {
        std::string ServerXml;
        bool InstallTomcatScript = false;
        bool Psql = false;
    };
    explicit TManagerInstallation(const TOptions& options);
    const std::wstring& Root() const { return _folder.Path(); }
    std::wstring Program() const { return Root() + L"\\manager\\KsManager.exe"; }
    std::wstring ManagerFolder() const { return Root() + L"\\manager"; }
    // Adds a file (and its folders) to the installation; a file that cannot be written fails the test.
    std::wstring WriteFile(const std::wstring& relative, const std::string& bytes) const
    {
        return _folder.WriteFile(relative, bytes);
    }

private:
    TTempFolder _folder;
};

// Tomcat's plain and AJP connectors, as a fixture's server.xml.
inline constexpr char PlainServerXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Server port="8005"><Service name="Catalina">
  <Connector port="8080" protocol="HTTP/1.1"/>
  <Connector port="8009" protocol="AJP/1.3"/>
</Service></Server>
)";

// One run of the program; ended (the hard way if need be) when the object goes.
class TManagerProcess {
public:
    TManagerProcess(const std::wstring& program, const std::wstring& arguments = {});
    ~TManagerProcess();
    TManagerProcess(const TManagerProcess&) = delete;
    TManagerProcess& operator=(const TManagerProcess&) = delete;

    // Waits up to timeoutMs for the process to end; true with its exit code when it did.
    bool WaitForExit(DWORD timeoutMs, DWORD* exitCode = nullptr) const;
    bool Running() const { return !WaitForExit(0); }
    // The process's top-level window of this class, waiting up to timeoutMs for it.
    HWND FindWindowOfClass(const wchar_t* className, DWORD timeoutMs = 60000) const;
    HWND MainWindow(DWORD timeoutMs = 60000) const { return FindWindowOfClass(L"TMainForm", timeoutMs); }
    HWND TrayWindow(DWORD timeoutMs = 60000) const { return FindWindowOfClass(L"TTrayIcon", timeoutMs); }
    DWORD Id() const { return _process.dwProcessId; }
    // Waits until the program runs its message loop and its first status check is shown
    // (the tray hint is set then); true when that happened.
    bool WaitForFirstCheck(DWORD timeoutMs = 60000) const;

private:
    PROCESS_INFORMATION _process{};
};

// Ends a fixture's program, then removes the folder of the installation it ran from. The test's
// installation went before the fixture's program, and its folder could not go with it while the
// program still ran from there.
void EndLaunched(std::unique_ptr<TManagerProcess>& process, const std::wstring& installationRoot);

// The text of a window of any process.
std::wstring TextOf(HWND window);
// The process's visible top-level windows, each as its class and text, for a failure to show.
std::string VisibleWindowsOf(DWORD processId);
#define EXPECT_SOON(condition) EXPECT_TRUE(WaitUntil([&] { return condition; })) << #condition
#define ASSERT_SOON(condition) ASSERT_TRUE(WaitUntil([&] { return condition; })) << #condition
// The list box item's data (the ball of a service in the main window).
LRESULT ItemData(HWND list, int index);
// Makes the main window's list select an item as a click does.
void SelectService(HWND mainWindow, int index);
// Sets the named stop event, as another program asking the manager to end.
bool SignalStopEvent();
// A message box (or common dialog) of the process with this caption, waiting up to timeoutMs.
HWND FindDialog(DWORD processId, const std::wstring& caption, DWORD timeoutMs = 60000);
// The file name field of a save dialog, old style or Explorer style: its first visible edit.
HWND FileNameEdit(HWND dialog);
// The text of a message box.
std::wstring MessageText(HWND box);
// Presses a button of a dialog as a click does (posted, so a modal dialog it opens does not block us).
void PressButton(HWND dialog, int id);
// The current state of a service (1 stopped ... 7 paused), 0 when it cannot be queried.
DWORD ServiceState(const std::wstring& name);
// A file whose presence keeps a start or a stop of fakesvc.exe pending (its /holdstartwhile= or
// /holdstopwhile=): a test sees the pending state and the progress dialog it brings however slowly
// the machine lets it look, and ends the wait itself. Released until Hold is called.
class TServiceHold {
public:
    // `option` is the fakesvc option that names the file, such as L"/holdstartwhile=".
    explicit TServiceHold(const wchar_t* option) : _option(option) {}
    // The option with the file, for the service's command line.
    std::wstring Option() const { return L"\"" + _option + File() + L"\""; }
    // The next start (or stop) stays pending until Release.
    void Hold() const { _folder.WriteFile(L"hold", ""); }
    void Release() const { DeleteFileW(File().c_str()); }

private:
    std::wstring File() const { return _folder.Path() + L"\\hold"; }
    TTempFolder _folder;
    std::wstring _option;
};
// Writes the check interval the Server Manager reads at start; removed again when the object goes.
class TCheckInterval {
public:
    explicit TCheckInterval(DWORD seconds);
    ~TCheckInterval();
};
