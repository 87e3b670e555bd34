// The Server Manager's commands under Wine: start, stop and restart with their
// progress dialog and warnings, install, start page, about box and backup.
#include "SettingsSession.h"
#include "StartedManagerTest.h"
#include "UtilsUnit.h"
#include "WinHandles.h"
#include "WinText.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {
// Holds a plain and a secure connector together, so the start page test can show which one is
// used: it expects https on 8443 from this file, not http on 8080.
const char SecureServerXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Server port="8005"><Service name="Catalina">
  <Connector port="8080" protocol="HTTP/1.1"/>
  <Connector port="8443" scheme="https" secure="true" SSLEnabled="true"/>
</Service></Server>
)";

HWND Control(HWND window, int id) { return GetDlgItem(window, id); }
// Binary mode keeps the bytes as given. In text mode each \n would become \r\n, so a script line
// ending in \r\n would end in \r\r\n. The stream is a temporary and closes at the end of the
// statement, so the file is complete when the next line runs. The folder must already exist,
// because a stream does not create it.
void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
}

// The commands of the main window and the tray, with the boxes and dialogs they end in.
class CommandsE2ETest : public TStartedManagerTest {
protected:
    void Click(int id) { PressButton(_main, id); }
    // The warning box with this text, pressed away once read.
    bool WarningShown(const std::wstring& text, const wchar_t* caption = L"Error")
    {
        const HWND box = FindDialog(_manager->Id(), caption);
        if (!box)
            return false;
        // The text has to be read before OK is pressed, because the box is gone afterwards.
        const std::wstring shown = MessageText(box);
        PressButton(box, IDOK);
        // This comparison prints both texts when they differ. The returned bool alone would only
        // tell the caller that something did not match.
        EXPECT_EQ(shown, text);
        return shown == text;
    }

    // The reason dialog of a failed start with this sentence, closed once read.
    bool ReasonShown(const std::wstring& sentence)
    {
        HWND reason = nullptr;
        // Each poll looks the window up again and keeps the handle, so after success reason is the
        // window that was seen. A form that exists but is still hidden does not count.
        if (!WaitUntil([&] { return (reason = _manager->FindWindowOfClass(L"TReasonForm", 0)) && Shown(reason); }))
            return false;
        const std::wstring shown = TextOf(Control(reason, IDC_RS_SENTENCE));
        PressButton(reason, IDC_RS_CLOSE);
        EXPECT_EQ(shown, sentence);
        return shown == sentence;
    }
};

TEST_F(CommandsE2ETest, ButtonsAndTrayMenuStartStopAndRestartAndTheStatusFollows)
{
    // Every start and stop stays pending until the test has seen it with its dialog.
    const TServiceHold starting(L"/holdstartwhile="), stopping(L"/holdstopwhile=");
    TFakeService tomcat(L"/listen=8080 " + starting.Option() + L" " + stopping.Option(), SERVICE_DEMAND_START,
                        L"Tomcat8");
    TManagerInstallation installation({PlainServerXml});
    Launch(installation);
    const std::wstring stopped = L"Kestrin Server is stopped", running = L"Kestrin Web service is running on 8080 port";
    ASSERT_SOON(Status() == stopped);
    struct Row {
        const char* Command;
        std::function<void()> Issue;
        bool Stops, Starts;
    };
    const Row rows[] = {{"start button", [&] { Click(IDC_STARTBUTTON); }, false, true},
                        {"tray menu's stop", [&] { Menu(IDM_STOP); }, true, false},
                        {"tray menu's start", [&] { Menu(IDM_START); }, false, true},
                        {"tray menu's restart", [&] { Menu(IDM_RESTART); }, true, true},
                        {"stop button", [&] { Click(IDC_STOPBUTTON); }, true, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Command);
        ASSERT_TRUE(HeldCommand(starting, stopping, row.Stops, row.Starts, row.Issue));
        // The next command of the tray menu is enabled by the state the status shows.
        ASSERT_SOON(Status() == (row.Starts ? running : stopped));
    }
}

TEST_F(CommandsE2ETest, StartOfADisabledServiceClosesTheDialogAndNamesItByItsListText)
{
    // Windows refuses to start a service whose start type is disabled, so this start fails without
    // the service's program ever running.
    TFakeService tomcat(L"", SERVICE_DISABLED, L"Tomcat8");
    TManagerInstallation installation({PlainServerXml});
    Launch(installation);
    ASSERT_SOON(Status() == L"Kestrin Server is stopped");
    Click(IDC_STARTBUTTON);
    EXPECT_TRUE(ReasonShown(L"Can not start Kestrin Server Service"));
    // Asked once, without waiting: by the time the reason dialog has been shown, the progress
    // dialog must already be hidden.
    EXPECT_FALSE(Shown(_progress));
}

TEST_F(CommandsE2ETest, RestartWhoseStartFailsShowsStopThenStartTextThenNamesTheWindowsService)
{
    TTempFolder markers;
    const std::wstring marker = markers.Path() + L"\\fail-start";
    // The stop and the start stay pending until the test has seen each with its text.
    const TServiceHold starting(L"/holdstartwhile="), stopping(L"/holdstopwhile=");
    TFakeService tomcat(L"/listen=8080 " + starting.Option() + L" " + stopping.Option() + L" /failstartif=\"" + marker +
                            L"\"",
                        SERVICE_DEMAND_START, L"Tomcat8");
    ASSERT_TRUE(tomcat.Start());
    markers.WriteFile(L"fail-start", "");
    TManagerInstallation installation({PlainServerXml});
    Launch(installation);
    ASSERT_SOON(Status() == L"Kestrin Web service is running on 8080 port");
    stopping.Hold();
    starting.Hold();
    Click(IDC_RESTARTBUTTON);
    ASSERT_TRUE(SeenPending(SERVICE_STOP_PENDING, StopCaption));
    stopping.Release();
    ASSERT_TRUE(SeenPending(SERVICE_START_PENDING, StartCaption));
    starting.Release();
    EXPECT_TRUE(ReasonShown(L"Can not start Tomcat8 Service"));
    EXPECT_FALSE(Shown(_progress));
}

TEST_F(CommandsE2ETest, ClosedDialogLeavesTheWorkerRunningAndALaterDialogIsNotClosedByIt)
{
    TTempFolder markers;
    const std::wstring marker = markers.WriteFile(L"fail-start", "");
    // The database's failing start stays pending until the web service's stop, held in turn, has
    // shown its dialog: the earlier command ends while the later one's dialog is up.
    const TServiceHold databaseStarting(L"/holdstartwhile="), webStopping(L"/holdstopwhile=");
    TFakeService pgsql(L"/checkpoints=8 /waithint=1000 " + databaseStarting.Option() + L" /failstartif=\"" + marker +
                           L"\"",
                       SERVICE_DEMAND_START, L"pgsql");
    TFakeService tomcat(L"/stopwaithint=2000 " + webStopping.Option(), SERVICE_DEMAND_START, L"Tomcat8");
    ASSERT_TRUE(tomcat.Start());
    TManagerInstallation installation({PlainServerXml});
    // The machine's own PostgreSQL may hold the default port, which would ask before the start.
    std::filesystem::create_directories(std::filesystem::path(installation.Root() + L"\\pgsql\\data"));
    WriteBytes(installation.Root() + L"\\pgsql\\data\\postgresql.conf", "port = 55432\n");
    Launch(installation);
    SelectService(_main, 1);
    ASSERT_SOON(Status() == L"PostgreSQL Server is stopped");

    databaseStarting.Hold();
    Click(IDC_STARTBUTTON);
    ASSERT_SOON(Shown(_progress));
    PressButton(_progress, IDC_SC_CLOSE);
    EXPECT_SOON(!Shown(_progress));
    EXPECT_EQ(ServiceState(L"pgsql"), static_cast<DWORD>(SERVICE_START_PENDING));

    webStopping.Hold();
    Menu(IDM_STOP);
    ASSERT_SOON(Shown(_progress) && TextOf(Control(_progress, IDC_SC_SVCNAME)) == L"Kestrin Server");
    databaseStarting.Release();
    EXPECT_TRUE(ReasonShown(L"Can not start PostgreSQL Server Service"));
    EXPECT_TRUE(Shown(_progress)) << "the earlier start closed the stop's dialog";
    webStopping.Release();
    EXPECT_SOON(ServiceState(L"Tomcat8") == SERVICE_STOPPED && !Shown(_progress));
}

// Removes a service that a script registered.
struct TServiceRemoval {
    std::wstring Name;
    // As a destructor this also runs when an ASSERT leaves the test early. If the script
    // registered nothing, no service handle is obtained and DeleteService merely fails, so it can
    // be declared before the outcome is known. Windows drops a deleted service only when its last
    // handle closes; the two handles here close at the end of the destructor.
    ~TServiceRemoval()
    {
        const unique_schandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        const unique_schandle service(OpenServiceW(manager.get(), Name.c_str(), SERVICE_ALL_ACCESS));
        DeleteService(service.get());
    }
};

TEST_F(CommandsE2ETest, InstallRunsTheSelectedServicesScript)
{
    TManagerInstallation installation({PlainServerXml, true, true});
    const std::wstring root = installation.Root();
    // Both scripts exist; only the database's registers a service.
    WriteBytes(root + L"\\bin\\install_pgsql_service.bat",
               "@echo off\r\n\"" + WideToUtf8(HelperPath(L"fakesvc.exe")) + "\" /install pgsql\r\n");
    // %~dp0 is the script's own folder, so a run of the wrong script leaves tomcat-ran.txt in bin,
    // where the last check of the test looks for it.
    WriteBytes(root + L"\\bin\\install_tomcat_service.bat", "@echo off\r\necho tomcat > \"%~dp0tomcat-ran.txt\"\r\n");
    TServiceRemoval removal{L"pgsql"};
    Launch(installation);
    SelectService(_main, 1);
    ASSERT_SOON(Shown(Control(_main, IDC_INSTALLBUTTON)));
    Click(IDC_INSTALLBUTTON);
    EXPECT_SOON(Status() == L"PostgreSQL Server is stopped");
    // Once the service exists, the start button is shown and the install button hidden.
    EXPECT_SOON(Shown(Control(_main, IDC_STARTBUTTON)) && !Shown(Control(_main, IDC_INSTALLBUTTON)));
    EXPECT_EQ(GetFileAttributesW((root + L"\\bin\\tomcat-ran.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

// Whether the service exists afterwards decides, not the script's exit code: a script that left
// it missing is said with its code, one that installed it is not, whatever its code.
TEST_F(CommandsE2ETest, InstallSaysWhenTheScriptLeftTheServiceMissing)
{
    struct Row {
        std::string Script;
        // The exit code the message names; none when the script installs the service.
        const wchar_t* SaidCode;
    };
    const std::string install = "\"" + WideToUtf8(HelperPath(L"fakesvc.exe")) + "\" /install Tomcat8\r\n";
    const Row rows[] = {{"@echo off\r\nexit /b 3\r\n", L"3"},
                        {"@echo off\r\nexit /b 0\r\n", L"0"},
                        {"@echo off\r\n" + install + "exit /b 5\r\n", nullptr}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Script);
        TManagerInstallation installation({PlainServerXml, true, true});
        const std::wstring script = installation.Root() + L"\\bin\\install_tomcat_service.bat";
        WriteBytes(script, row.Script);
        TServiceRemoval removal{L"Tomcat8"};
        Launch(installation);
        ASSERT_SOON(Shown(Control(_main, IDC_INSTALLBUTTON)));
        Click(IDC_INSTALLBUTTON);
        if (row.SaidCode) {
            EXPECT_TRUE(WarningShown(L"Kestrin Server is still not installed: its installation script " + script +
                                     L" ended with exit code " + row.SaidCode + L"."));
            EXPECT_TRUE(IsWindowEnabled(Control(_main, IDC_INSTALLBUTTON)));
        } else {
            EXPECT_SOON(Status() == L"Kestrin Server is stopped");
            EXPECT_FALSE(FindDialog(_manager->Id(), L"Error", 0));
        }
        ASSERT_TRUE(SignalStopEvent());
        EXPECT_TRUE(_manager->WaitForExit(60000));
        _manager.reset();
    }
}

// Makes urlcatcher.exe the browser for http and https addresses while it lives.
class TUrlCatcher {
public:
    TUrlCatcher()
    {
        // A log left by an earlier run could already contain the expected address and let the test
        // pass without a browser call.
        DeleteFileW(Log().c_str());
        // The quotes around %1 hand the address to the program as one argument.
        const std::wstring command = L"\"" + HelperPath(L"urlcatcher.exe") + L"\" \"%1\"";
        for (const wchar_t* scheme : {L"http", L"https"}) {
            const std::wstring key = std::wstring(L"Software\\Classes\\") + scheme + L"\\shell\\open\\command";
            // The null value name sets the key's default value, which is where the shell looks for
            // the command. The size is in bytes and includes the terminating zero: 30 characters
            // give 31 * 2 = 62 bytes.
            RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, REG_SZ, command.c_str(),
                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
        }
    }
    ~TUrlCatcher()
    {
        // The whole key of the scheme goes, not just the command value, so no part of the
        // registration outlives the object.
        for (const wchar_t* scheme : {L"http", L"https"})
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(L"Software\\Classes\\") + scheme).c_str());
        DeleteFileW(Log().c_str());
    }
    static std::wstring Log() { return HelperPath(L"urls.log"); }
    std::string Caught() const { return ReadWholeFile(Log()); }
};

TEST_F(CommandsE2ETest, StartPageOpensTheLocalAddressOnThePortInUse)
{
    struct Row {
        const char* ServerXml;
        const char* Url;
    };
    for (const Row& row : {Row{PlainServerXml, "http://127.0.0.1:8080/kestrin"},
                           Row{SecureServerXml, "https://127.0.0.1:8443/kestrin"}}) {
        SCOPED_TRACE(row.Url);
        // Registered before the manager is launched, and destroyed after installation, because
        // locals go in reverse order.
        TUrlCatcher catcher;
        TManagerInstallation installation({row.ServerXml});
        Launch(installation);
        Menu(IDM_STARTPAGE);
        // A search instead of a comparison, so other text around the address in the log does not
        // matter. It is polled because the browser runs as a separate process.
        EXPECT_SOON(catcher.Caught().find(row.Url) != std::string::npos);
        _manager.reset();
    }
}

TEST_F(CommandsE2ETest, AboutBoxShowsTheProgramsFileVersion)
{
    TManagerInstallation installation({PlainServerXml});
    Launch(installation);
    Menu(IDM_ABOUT);
    const HWND about = _manager->FindWindowOfClass(L"TAboutForm");
    ASSERT_SOON(Shown(about));
    // Has to agree with the file version of the built program, so a new version number needs a
    // change here and in the check after the second opening.
    EXPECT_EQ(TextOf(Control(about, IDC_AB_VERSION)), L"1.0.0.0");
    EXPECT_EQ(TextOf(about), L"About");
    PressButton(about, IDC_AB_OK);
    EXPECT_SOON(!Shown(about));
    // The handle from the first opening is used again, so OK has to hide the form and not destroy
    // it, and the second showing must fill in the version as well.
    Menu(IDM_ABOUT);
    EXPECT_SOON(Shown(about) && TextOf(Control(about, IDC_AB_VERSION)) == L"1.0.0.0");
}

TEST_F(CommandsE2ETest, BackupRunsTheScriptWithTheTargetAsOneArgumentAndRestartsTheWebService)
{
    // There is no space before the > because echo would write it to the file, and the result is
    // compared with exactly "-- dump" and a line end. %1 keeps the quotes it was passed with, so a
    // path with spaces works.
    const std::string writes = "echo -- dump> %1\r\n";
    // Records the first argument, quotes included, beside the script. Without quotes the path
    // would be cut at the space in "my backups".
    const std::string records = "@echo off\r\necho %1> \"%~dp0args.txt\"\r\n";
    struct Row {
        const char* Case;
        std::string Script;
        bool RunningBefore;
        const wchar_t* Caption;
        std::wstring Text;
        const wchar_t* ServiceOptions = L"";
    };
    // Text is only the beginning of the expected message. Output on standard error makes a backup
    // count as failed even when the dump was written, as the warning row and the last row show.
    // Rows that leave out ServiceOptions get the empty default.
    const Row rows[] = {
        {"success, service stopped before", records + writes, false, L"Backup", L"Backup completed successfully."},
        {"success, service running before", records + writes, true, L"Backup", L"Backup completed successfully."},
        // The stop is accepted but the service goes on saying it runs for a while: still a stop under way.
        {"success, the service reports its stop late", records + writes, true, L"Backup",
         L"Backup completed successfully.", L"/stopreportdelay=1500 /stopdelay=500 /stopwaithint=200"},
        {"warnings on standard error", records + "echo warning: disk almost full 1>&2\r\n" + writes, true, L"Error",
         L"An unexpected error happened during backup. Error details:\nwarning: disk almost full"},
        {"no file written", records, true, L"Error",
         L"An unexpected error happened during backup. Error details:\nThe backup script ended without writing"},
        // A dump that fails half-way must not cost the earlier backup of the same name.
        {"a failed dump over an earlier backup", records + writes + "echo pg_dump: error: connection lost 1>&2\r\n",
         true, L"Error", L"An unexpected error happened during backup. Error details:\npg_dump: error: connection lost"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Case);
        TManagerInstallation installation({PlainServerXml});
        // Every status the service reported and every control it received, for a failure to show.
        const std::wstring serviceLog = installation.Root() + L"\\tomcat8-service.log";
        // The option is quoted as a whole because the installation's path may contain spaces, and
        // the leading space separates it from the row's own options.
        TFakeService tomcat(std::wstring(row.ServiceOptions) + L" \"/log=" + serviceLog + L"\"", SERVICE_DEMAND_START,
                            L"Tomcat8");
        if (row.RunningBefore) {
            ASSERT_TRUE(tomcat.Start());
        }
        const std::wstring scriptFolder = installation.Root() + L"\\tomcat\\webapps\\kestrin\\WEB-INF\\sql\\postgresql";
        std::filesystem::create_directories(std::filesystem::path(scriptFolder));
        WriteBytes(scriptFolder + L"\\full-backup.bat", row.Script);
        // The folder and the file name both contain a space, so a target passed without quotes
        // would reach the script as several arguments.
        const std::wstring targetFolder = installation.Root() + L"\\my backups";
        CreateDirectoryW(targetFolder.c_str(), nullptr);
        const std::wstring target = targetFolder + L"\\data base.sql";
        const std::string earlier = "-- the backup of last night\r\n";
        // Every row starts with an earlier backup under the target's name, so each one shows
        // whether it was replaced or kept.
        WriteBytes(target, earlier);
        Launch(installation);

        Menu(IDM_BACKUP);
        const HWND question = FindDialog(_manager->Id(), L"Backup");
        ASSERT_TRUE(question);
        // The question has the same caption as the success box. It must be gone before the outcome
        // is looked for, or the question itself would be found.
        PressButton(question, IDOK);
        const HWND save = FindDialog(_manager->Id(), L"Backup Location");
        ASSERT_TRUE(save);
        const HWND name = FileNameEdit(save);
        const std::wstring proposed = TextOf(name);
        // The stamp of the moment the command was chosen; the dialog shows it in the backup folder.
        ASSERT_EQ(proposed.size(), std::wstring(L"2017-03-05 14.07.09.sql").size()) << testing::PrintToString(proposed);
        // Picks the fixed characters out of the stamp: the space at 10, the dots at 13 and 16, and
        // ".sql" from 19, which joined give " ...sql". The length check before it matters, because
        // substr throws when the position lies beyond the end.
        EXPECT_EQ(proposed.substr(10, 1) + proposed.substr(13, 1) + proposed.substr(16, 1) + proposed.substr(19), L" ...sql");
        // A full path replaces the proposed name, so the folder the dialog shows has no influence.
        // The timeout keeps a hanging dialog from blocking the test.
        SendMessageTimeoutW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(target.c_str()), SMTO_NORMAL, 5000, nullptr);
        PressButton(save, IDOK);

        // The longer limit covers stopping the service, running the script and starting the
        // service again.
        const HWND outcome = FindDialog(_manager->Id(), row.Caption, 60000);
        ASSERT_TRUE(outcome);
        const std::wstring text = MessageText(outcome);
        // rfind with position 0 can match only at the start, so this tests that the message begins
        // with the row's text.
        EXPECT_EQ(text.rfind(row.Text, 0), 0u) << testing::PrintToString(text) << "\n" << ReadWholeFile(serviceLog);
        PressButton(outcome, IDOK);
        // The script writes a file of this run beside the target, which takes the target's name
        // only when the backup succeeded; a failure removes it and leaves the earlier file alone.
        const std::string args = ReadWholeFile(scriptFolder + L"\\args.txt");
        // The recorded argument has to read like "...\data base.sql.<something>.part", in one pair
        // of quotes: the target's full path, a part that is not checked, and the ending.
        EXPECT_EQ(args.rfind("\"" + WideToUtf8(target) + ".", 0), 0u) << args;
        EXPECT_NE(args.find(".part\"\r\n"), std::string::npos) << args;
        const bool succeeded = std::wstring(row.Caption) == L"Backup";
        EXPECT_EQ(ReadWholeFile(target), succeeded ? "-- dump\r\n" : earlier);
        // The iterator skips the dot entries, so the target alone gives 1 and a .part file left
        // behind would give 2.
        size_t files = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(targetFolder)))
            ++files;
        EXPECT_EQ(files, 1u) << "only the backup is left in its folder";
        // Holds for the first row too, where the service was stopped before: a backup ends with
        // the web service running in either case, and after a failure as well.
        EXPECT_EQ(ServiceState(L"Tomcat8"), static_cast<DWORD>(SERVICE_RUNNING)) << ReadWholeFile(serviceLog);
        _manager.reset();
    }
}
} // namespace
