// The Server Manager's tray under Wine: the icon on every way out, a tray command's error,
// the port text until the web service is restarted, and a backup whose script leaves a
// process holding its output.
#include "SettingsSession.h"
#include "WinText.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <shellapi.h>
#include <tlhelp32.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace {
void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
}

// Whether the notification area holds the icon of this tray window: changing an icon the
// shell does not hold fails.
bool ShellHoldsIcon(HWND tray)
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = tray;
    data.uID = 1;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// Ends every process of this image name.
void EndProcesses(const std::wstring& imageName)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32W entry{sizeof(entry)};
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, imageName.c_str()) != 0)
            continue;
        if (const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID)) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 10000);
            CloseHandle(process);
        }
    }
    CloseHandle(snapshot);
}

class TrayE2ETest : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(IsProcessRunning(L"KsManager.exe")); }
    void TearDown() override { EndLaunched(_manager, _launchedRoot); }
    void Launch(const TManagerInstallation& installation, const std::wstring& arguments = {})
    {
        _launchedRoot = installation.Root();
        _manager = std::make_unique<TManagerProcess>(installation.Program(), arguments);
        if (!arguments.empty())
            return;
        ASSERT_TRUE(_manager->WaitForFirstCheck());
        _main = _manager->MainWindow();
        _tray = _manager->TrayWindow();
    }
    std::wstring Status() const { return TextOf(GetDlgItem(_main, IDC_STATUSBAR)); }

    TCheckInterval _interval{1};
    std::unique_ptr<TManagerProcess> _manager;
    std::wstring _launchedRoot;
    HWND _main = nullptr, _tray = nullptr;
};

// Windows keeps the icon of a process that ended without deleting it until the mouse passes
// over it. Wine's shell drops the icons of a window as the window goes, so once the process
// has ended the check below holds under Wine whether or not the program deleted its icon;
// only the end of the session, after which the process goes on until Windows ends it, shows
// the deletion itself here (the window layer's test shows it for the others).
TEST_F(TrayE2ETest, TheTrayIconLeavesTheNotificationAreaOnEveryWayOut)
{
    struct Row {
        const char* Case;
        std::function<void(HWND tray)> End;
        // Whether the program ends by itself; at the end of a session Windows ends it.
        bool Exits;
    };
    const Row rows[] = {
        {"Exit in the tray menu", [](HWND tray) { PostMessageW(tray, WM_COMMAND, IDM_EXIT, 0); }, true},
        {"the stop event", [](HWND) { EXPECT_TRUE(SignalStopEvent()); }, true},
        {"the session ends",
         [](HWND tray) {
             SendMessageTimeoutW(tray, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 5000, nullptr);
             SendMessageTimeoutW(tray, WM_ENDSESSION, TRUE, 0, SMTO_NORMAL, 5000, nullptr);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Case);
        TManagerInstallation installation({PlainServerXml});
        Launch(installation);
        ASSERT_TRUE(ShellHoldsIcon(_tray));
        row.End(_tray);
        if (row.Exits)
            EXPECT_TRUE(_manager->WaitForExit(60000));
        else
            EXPECT_SOON(!ShellHoldsIcon(_tray));
        _manager.reset();
        EXPECT_FALSE(ShellHoldsIcon(_tray));
    }
}

// An error that ends the program (here the language export, which cannot write its file
// because a folder holds the name) takes the icon along.
TEST_F(TrayE2ETest, AnErrorThatEndsTheProgramTakesTheTrayIconAlong)
{
    TManagerInstallation installation({PlainServerXml});
    ASSERT_TRUE(CreateDirectoryW((installation.ManagerFolder() + L"\\temp.lng").c_str(), nullptr));
    Launch(installation, L"/lang_probe");
    const HWND tray = _manager->TrayWindow();
    ASSERT_TRUE(tray);
    const HWND box = FindDialog(_manager->Id(), L"Kestrin Server Manager");
    ASSERT_TRUE(box);
    EXPECT_NE(MessageText(box).find(L"temp.lng"), std::wstring::npos) << MessageText(box);
    PressButton(box, IDOK);
    EXPECT_TRUE(_manager->WaitForExit(60000));
    EXPECT_FALSE(ShellHoldsIcon(tray));
}

// A tray command never ends in silence: Settings with Procrun's Jvm value written as
// REG_EXPAND_SZ either opens the dialog or shows why it cannot.
TEST_F(TrayE2ETest, ATrayCommandShowsItsOutcomeEvenWhenItFails)
{
    TRegistryState registry;
    SetString(JavaKey, L"Jvm", L"%SystemRoot%\\no\\jre\\bin\\client\\jvm.dll", View32, REG_EXPAND_SZ);
    TManagerInstallation installation({PlainServerXml});
    Launch(installation);

    PostMessageW(_tray, WM_COMMAND, IDM_SETTINGS, 0);
    HWND box = nullptr;
    const bool answered = WaitUntil([&] {
        box = _manager->FindWindowOfClass(L"#32770", 0);
        return Shown(_manager->FindWindowOfClass(L"TSettingsForm", 0)) || (Shown(box) && !MessageText(box).empty());
    });
    EXPECT_TRUE(answered) << "neither the settings dialog nor an error was shown";
    if (Shown(box))
        PressButton(box, IDOK);
}

// Ports saved while the web service runs are not in use until it starts again: the status
// bar says so, the tray hint keeps the ports in use, and a restart brings both together.
TEST_F(TrayE2ETest, NewPortsShowAsAfterRestartUntilTheWebServiceIsRestarted)
{
    TRegistryState registry;
    TFakeService tomcat(L"/listen=8080 /listen=8081", SERVICE_DEMAND_START, L"Tomcat8");
    ASSERT_TRUE(tomcat.Start());
    TManagerInstallation installation({PlainServerXml});
    Launch(installation);
    const std::wstring before = L"Kestrin Web service is running on 8080 port";
    ASSERT_SOON(Status() == before);
    EXPECT_EQ(TextOf(_tray), before);

    PostMessageW(_main, WM_COMMAND, IDC_SETTINGSBUTTON, 0);
    const HWND settings = _manager->FindWindowOfClass(L"TSettingsForm");
    ASSERT_TRUE(settings);
    ASSERT_SOON(Shown(settings));
    SendMessageTimeoutW(GetDlgItem(settings, IDC_ST_WEBSERVERPORT), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"8081"),
                        SMTO_NORMAL, 5000, nullptr);
    PressButton(settings, IDC_ST_OKBUTTON);
    // The stand-in service answers on the new port too, so that it answers after the restart: the
    // save finds the port taken and is told to go on.
    const HWND taken = FindDialog(_manager->Id(), L"Warning");
    ASSERT_TRUE(taken);
    PressButton(taken, IDYES);
    ASSERT_SOON(!Shown(settings));

    EXPECT_SOON(Status() == L"Kestrin Web service is running on 8081 port (after restart)");
    EXPECT_EQ(TextOf(_tray), before);

    PostMessageW(_tray, WM_COMMAND, IDM_RESTART, 0);
    const std::wstring after = L"Kestrin Web service is running on 8081 port";
    EXPECT_SOON(Status() == after);
    EXPECT_SOON(TextOf(_tray) == after);
    EXPECT_EQ(ServiceState(L"Tomcat8"), static_cast<DWORD>(SERVICE_RUNNING));
}

// A backup script that leaves a process holding its output (a server it started) must not
// keep the web service stopped: the reading ends a few seconds after the script, the web
// service is started again, and the backup's own checks decide what is reported.
TEST_F(TrayE2ETest, ABackupWhoseScriptLeavesAProcessHoldingItsOutputEndsAndStartsTheWebServiceAgain)
{
    const std::wstring lingerer = UniqueName(L"lingerer") + L".exe";
    struct Row {
        const char* Case;
        bool WritesDump;
        const wchar_t* Caption;
        std::wstring Text;
    };
    const Row rows[] = {
        {"dump written", true, L"Backup", L"Backup completed successfully."},
        {"no dump", false, L"Error",
         L"An unexpected error happened during backup. Error details:\nThe backup script ended without writing the "
         L"backup file \""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Case);
        TFakeService tomcat(L"", SERVICE_DEMAND_START, L"Tomcat8");
        ASSERT_TRUE(tomcat.Start());
        TManagerInstallation installation({PlainServerXml});
        const std::wstring scriptFolder = installation.Root() + L"\\tomcat\\webapps\\kestrin\\WEB-INF\\sql\\postgresql";
        std::filesystem::create_directories(std::filesystem::path(scriptFolder));
        ASSERT_TRUE(CopyFileW(HelperPath(L"conchild.exe").c_str(), (scriptFolder + L"\\" + lingerer).c_str(), FALSE));
        WriteBytes(scriptFolder + L"\\full-backup.bat", "@echo off\r\n\"%~dp0" + WideToUtf8(lingerer) +
                                                            "\" /say=starting /spawn=/sleep=120000\r\n" +
                                                            (row.WritesDump ? "echo -- dump> %1\r\n" : ""));
        const std::wstring target = installation.Root() + L"\\backup.sql";
        Launch(installation);

        PostMessageW(_tray, WM_COMMAND, IDM_BACKUP, 0);
        const HWND question = FindDialog(_manager->Id(), L"Backup");
        ASSERT_TRUE(question);
        PressButton(question, IDOK);
        const HWND save = FindDialog(_manager->Id(), L"Backup Location");
        ASSERT_TRUE(save);
        SendMessageTimeoutW(FileNameEdit(save), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(target.c_str()), SMTO_NORMAL,
                            5000, nullptr);
        PressButton(save, IDOK);

        const HWND outcome = FindDialog(_manager->Id(), row.Caption, 60000);
        ASSERT_TRUE(outcome) << "the backup still waits for the process its script left";
        const std::wstring text = MessageText(outcome);
        EXPECT_EQ(text.rfind(row.Text, 0), 0u) << testing::PrintToString(text);
        if (!row.WritesDump) {
            EXPECT_NE(text.find(L"A program that the backup script started still held its output 5 seconds after the "
                                L"script ended; it was left running."),
                      std::wstring::npos)
                << testing::PrintToString(text);
        }
        PressButton(outcome, IDOK);
        EXPECT_EQ(ServiceState(L"Tomcat8"), static_cast<DWORD>(SERVICE_RUNNING));
        EXPECT_TRUE(IsProcessRunning(lingerer)) << "the process the script left is not the backup's to end";
        EndProcesses(lingerer);
        _manager.reset();
    }
}
} // namespace
