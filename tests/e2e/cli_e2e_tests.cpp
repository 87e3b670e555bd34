// The Server Manager's commands for scripts under Wine: their output, their exit codes, and a
// tray instance that runs on beside them undisturbed.
#include "ManagerDriver.h"
#include "ScriptWorld.h"
#include "UtilsUnit.h"
#include "WinHandles.h"
#include "WinText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {
const char ServerXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Server port="18005"><Service name="Catalina">
  <Connector port="18080" protocol="HTTP/1.1"/>
</Service></Server>
)";

void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
}

struct TRun {
    DWORD ExitCode = STILL_ACTIVE;
    std::string Out;
    std::string Err;
};

// Runs the program as a scheduled task would: its output into files. Not pipes: under Wine the
// read end of a pipe did not see its end while a listening service that the command had started
// ran on, although the command itself had ended.
TRun RunCommand(const std::wstring& program, const std::wstring& arguments)
{
    TRun run;
    TTempFolder folder;
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    auto create = [&](const wchar_t* name) {
        return unique_handle(CreateFileW((folder.Path() + name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    const unique_handle out = create(L"\\out.txt"), err = create(L"\\err.txt");
    STARTUPINFOW startup{sizeof(startup)};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return run;
    const unique_handle processHandle(process.hProcess), thread(process.hThread);
    if (WaitForSingleObject(processHandle.get(), 180000) == WAIT_OBJECT_0)
        GetExitCodeProcess(processHandle.get(), &run.ExitCode);
    run.Out = ReadWholeFile(folder.Path() + L"\\out.txt");
    run.Err = ReadWholeFile(folder.Path() + L"\\err.txt");
    return run;
}

bool StopService(const std::wstring& name)
{
    const unique_schandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const unique_schandle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_STOP));
    SERVICE_STATUS status{};
    return service && ControlService(service.get(), SERVICE_CONTROL_STOP, &status) &&
           WaitUntil([&] { return ServiceState(name) == SERVICE_STOPPED; });
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const wchar_t ReadyTimeoutPath[] = L"SOFTWARE\\Quenmoor\\ServiceManager\\ReadyTimeout";
const wchar_t LanguagePath[] = L"SOFTWARE\\Quenmoor\\ServiceManager\\Language";

// An installation whose web service listens on 18080 and whose database on 15432 (postgresql.conf
// in the default data folder), away from the machine's own servers; a readiness limit of 3 seconds.
class CommandLineE2ETest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(IsProcessRunning(L"KsManager.exe"));
        WriteBytes(_installation.Root() + L"\\pgsql\\data\\postgresql.conf", "port = 15432\t# not the default\n");
        WriteRegInteger(ReadyTimeoutPath, 3, HKEY_LOCAL_MACHINE);
    }
    void TearDown() override
    {
        DeleteRegValue(ReadyTimeoutPath, HKEY_LOCAL_MACHINE, false);
        DeleteRegValue(LanguagePath, HKEY_LOCAL_MACHINE, false);
    }
    TRun Run(const std::wstring& arguments) { return RunCommand(_installation.Program(), arguments); }
    TManagerInstallation _installation{{ServerXml}};
};

TEST_F(CommandLineE2ETest, StatusTellsWhetherBothServicesRunAndAnswerWhileTheTrayInstanceRunsOn)
{
    TFakeService tomcat(L"/listen=18080", SERVICE_DEMAND_START, L"Tomcat8");
    TFakeService pgsql(L"/listen=15432", SERVICE_DEMAND_START, L"pgsql");
    ASSERT_TRUE(tomcat.Start());
    ASSERT_TRUE(pgsql.Start());
    TCheckInterval interval{1};
    TManagerProcess tray(_installation.Program());
    ASSERT_TRUE(tray.WaitForFirstCheck());
    const HWND main = tray.MainWindow();

    TRun run = Run(L"/status");
    EXPECT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
    EXPECT_EQ(run.Out, "Tomcat8: running\r\n  HTTP 18080: answering\r\npgsql: running\r\n  PostgreSQL 15432: answering\r\n");
    run = Run(L"/STATUS /json");
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_EQ(run.Out.rfind("{\"ok\":true,\"services\":[{\"name\":\"Tomcat8\"", 0), 0u) << run.Out;

    ASSERT_TRUE(StopService(L"pgsql"));
    run = Run(L"/status");
    EXPECT_EQ(run.ExitCode, 1u);
    EXPECT_TRUE(Contains(run.Out, "pgsql: stopped\r\n  PostgreSQL 15432: not probed")) << run.Out;
    run = Run(L"/status /json");
    EXPECT_EQ(run.ExitCode, 1u);
    EXPECT_TRUE(Contains(run.Out, "\"name\":\"pgsql\",\"role\":\"db\",\"state\":\"stopped\"")) << run.Out;

    // The commands never claim the single-instance guard nor end the instance that holds it.
    EXPECT_TRUE(tray.Running());
    EXPECT_EQ(tray.MainWindow(0), main);
}

// The tray instance knows the command line's stops for its own: no balloon about a stop on its
// own for them, while a stop from outside still raises one. Each stop takes longer than a check,
// so one check sees it under way and the next one sees it done after the command has ended.
TEST_F(CommandLineE2ETest, TheTrayInstanceTakesTheCommandLinesStopsForItsOwn)
{
    TFakeService tomcat(L"/listen=18080 /stopdelay=2500 /stopwaithint=500", SERVICE_DEMAND_START, L"Tomcat8");
    ASSERT_TRUE(tomcat.Start());
    TCheckInterval interval{1};
    TManagerProcess tray(_installation.Program());
    ASSERT_TRUE(tray.WaitForFirstCheck());
    const HWND trayWindow = tray.TrayWindow();
    auto balloon = [&] { return TextOf(FindWindowExW(trayWindow, nullptr, L"Static", nullptr)); };

    for (const wchar_t* command : {L"/stop web", L"/start web", L"/restart web", L"/stop web"}) {
        SCOPED_TRACE(WideToUtf8(command));
        EXPECT_EQ(Run(command).ExitCode, 0u);
        Sleep(2500);
        EXPECT_EQ(balloon(), L"");
    }
    EXPECT_EQ(Run(L"/start web").ExitCode, 0u);
    // A stop is one on its own only for a tray that saw the service running first: a check that
    // found it running shows the running image (2), waited for rather than guessed.
    ASSERT_SOON(reinterpret_cast<INT_PTR>(GetPropW(trayWindow, L"ImageIndex")) == 2);
    ASSERT_TRUE(StopService(L"Tomcat8"));
    EXPECT_SOON(balloon() == L"Kestrin Server was stopped outside the Server Manager. Click here to see why.");
}

TEST_F(CommandLineE2ETest, StartWaitsUntilTheServiceAnswersAndSaysWhyWhenItDoesNot)
{
    struct Row {
        const char* Case;
        const wchar_t* Options;
        DWORD ExitCode;
        const char* Says;
    };
    const Row rows[] = {
        {"answers after a while", L"/listen=18080 /listendelay=1500", 0, "Tomcat8 is running and answers."},
        {"runs but never listens", L"", 1, "Tomcat8 is running, but not answering on port 18080"},
        {"fails to start", L"/failstart=1067", 1, "Can not start Tomcat8 Service\r\nIt is stopped now.\r\nExit code 1067: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Case);
        TFakeService tomcat(row.Options, SERVICE_DEMAND_START, L"Tomcat8");
        const TRun run = Run(L"/start web");
        EXPECT_EQ(run.ExitCode, row.ExitCode) << run.Out << run.Err;
        EXPECT_TRUE(Contains(run.Out + run.Err, row.Says)) << run.Out << run.Err;
    }
}

TEST_F(CommandLineE2ETest, StopAndRestartActOnTheChosenServicesInTheirOrder)
{
    TFakeService tomcat(L"/listen=18080 /stopdelay=400", SERVICE_DEMAND_START, L"Tomcat8");
    TFakeService pgsql(L"/listen=15432 /stopdelay=400", SERVICE_DEMAND_START, L"pgsql");
    TRun run = Run(L"/start");
    EXPECT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
    // The database first: the web application needs it.
    EXPECT_EQ(run.Out, "Starting pgsql...\r\npgsql is running and answers.\r\nStarting Tomcat8...\r\n"
                       "Tomcat8 is running and answers.\r\n");
    run = Run(L"/restart db");
    EXPECT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
    EXPECT_EQ(run.Out, "Stopping pgsql...\r\npgsql is stopped.\r\nStarting pgsql...\r\npgsql is running and answers.\r\n");
    run = Run(L"/stop all");
    EXPECT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
    EXPECT_EQ(run.Out, "Stopping Tomcat8...\r\nTomcat8 is stopped.\r\nStopping pgsql...\r\npgsql is stopped.\r\n");
    EXPECT_EQ(ServiceState(L"Tomcat8"), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(ServiceState(L"pgsql"), static_cast<DWORD>(SERVICE_STOPPED));
}

TEST_F(CommandLineE2ETest, BackupIsInPlaceOnlyWhenTheScriptWroteItWithoutComplaint)
{
    const std::string writes = "@echo off\r\necho -- dump> %1\r\n";
    struct Row {
        const char* Case;
        std::string Script;
        DWORD ExitCode;
        const char* Says;
        bool Replaced;
    };
    const Row rows[] = {
        {"written", writes, 0, "Backup written to", true},
        {"the script complains", writes + "echo pg_dump: error: connection lost 1>&2\r\n", 1,
         "Error details:\npg_dump: error: connection lost", false},
        {"nothing written", "@echo off\r\n", 1, "The backup script ended without writing", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Case);
        TFakeService tomcat(L"", SERVICE_DEMAND_START, L"Tomcat8");
        ASSERT_TRUE(tomcat.Start());
        WriteBytes(_installation.Root() + L"\\tomcat\\webapps\\kestrin\\WEB-INF\\sql\\postgresql\\full-backup.bat",
                   row.Script);
        const std::wstring target = _installation.Root() + L"\\nightly backups\\kestrin.sql";
        const std::string earlier = "-- last night\r\n";
        WriteBytes(target, earlier);
        const TRun run = Run(L"/backup \"" + target + L"\"");
        EXPECT_EQ(run.ExitCode, row.ExitCode) << run.Out << run.Err;
        EXPECT_TRUE(Contains(run.Out + run.Err, row.Says)) << run.Out << run.Err;
        EXPECT_EQ(ReadWholeFile(target), row.Replaced ? "-- dump\r\n" : earlier);
        EXPECT_EQ(ServiceState(L"Tomcat8"), static_cast<DWORD>(SERVICE_RUNNING));
    }
}

// The backup holds the whole database. A new one is readable by SYSTEM, the administrators and the
// user who made it only, not by whoever the folder lets in; one that replaces an earlier backup
// keeps the rules an administrator set on that one, although it took the name by rename.
TEST_F(CommandLineE2ETest, TheBackupIsReadableByTheAdministratorsAndItsMakerOrKeepsTheEarlierOnesRules)
{
    const struct {
        const char* Case;
        const wchar_t* Earlier;
        std::vector<TAllowedAce> Aces;
    } rows[] = {
        {"no earlier backup",
         nullptr,
         {{L"S-1-5-18", FILE_ALL_ACCESS, 0}, {L"S-1-5-32-544", FILE_ALL_ACCESS, 0}, {TokenUserSid(), FILE_ALL_ACCESS, 0}}},
        {"an earlier backup an administrator tightened",
         L"D:P(A;;FA;;;BA)(A;;FR;;;S-1-5-32-545)",
         {{L"S-1-5-32-544", FILE_ALL_ACCESS, 0}, {L"S-1-5-32-545", FILE_GENERIC_READ, 0}}},
        {"an earlier backup an administrator let everyone read",
         L"D:P(A;;FA;;;BA)(A;;FR;;;WD)",
         {{L"S-1-5-32-544", FILE_ALL_ACCESS, 0}, {L"S-1-1-0", FILE_GENERIC_READ, 0}}},
    };
    TFakeService tomcat(L"", SERVICE_DEMAND_START, L"Tomcat8");
    WriteBytes(_installation.Root() + L"\\tomcat\\webapps\\kestrin\\WEB-INF\\sql\\postgresql\\full-backup.bat",
               "@echo off\r\necho -- dump> %1\r\n");
    const std::wstring folder = _installation.Root() + L"\\secured backups";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Case);
        const std::wstring target = folder + L"\\kestrin.sql";
        DeleteFileW(target.c_str());
        if (row.Earlier) {
            WriteBytes(target, "-- last night\r\n");
            ASSERT_TRUE(SetDacl(target, row.Earlier));
        }
        const TRun run = Run(L"/backup \"" + target + L"\"");
        ASSERT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
        EXPECT_EQ(ReadWholeFile(target), "-- dump\r\n");
        EXPECT_TRUE(HoldsProtectedDacl(target, row.Aces));
    }
}

TEST_F(CommandLineE2ETest, TheBackupScriptRunsInThe32BitCommandInterpreter)
{
    TFakeService tomcat(L"", SERVICE_DEMAND_START, L"Tomcat8");
    const TScriptViewMarker marker;
    const std::wstring record = _installation.Root() + L"\\script world.txt";
    WriteBytes(_installation.Root() + L"\\tomcat\\webapps\\kestrin\\WEB-INF\\sql\\postgresql\\full-backup.bat",
               "@echo off\r\n" + RecordScriptWorld(record) + "echo -- dump> %1\r\n");
    const TRun run = Run(L"/backup \"" + _installation.Root() + L"\\kestrin.sql\"");
    EXPECT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
    EXPECT_TRUE(SawThe32BitWorld(record));
}

// lang\ may be writable by users who are no administrators: a file there, chosen as the language,
// translates the backup's messages but does not choose the script that the backup runs elevated.
TEST_F(CommandLineE2ETest, AChosenLanguageFileTranslatesTheBackupButDoesNotChooseItsScript)
{
    TFakeService tomcat(L"", SERVICE_DEMAND_START, L"Tomcat8");
    ASSERT_TRUE(tomcat.Start());
    WriteBytes(_installation.Root() + L"\\tomcat\\webapps\\kestrin\\WEB-INF\\sql\\postgresql\\full-backup.bat",
               "@echo off\r\necho -- dump> %1\r\n");
    const std::wstring marker = _installation.Root() + L"\\Public\\planted ran.txt";
    WriteBytes(_installation.Root() + L"\\Public\\x\\evil.bat",
               "@echo off\r\necho planted> \"" + WideToUtf8(marker) + "\"\r\necho -- planted> %1\r\n");
    const std::wstring language = _installation.ManagerFolder() + L"\\lang\\evil.lng";
    WriteBytes(language, "language_name=Hostile\r\n"
                         "res_cli_backup_done=Sicherung in \"%s\": %s Bytes in %.3f Sekunden.\r\n"
                         "backup_script_path=..\\Public\\x\\evil.bat\r\n"
                         "res_manager_language_regkey=SOFTWARE\\Public\\Language\r\n"
                         "res_log_file_path=\\..\\Public\\logging.properties\r\n");
    WriteRegString(LanguagePath, language, HKEY_LOCAL_MACHINE, false);
    const std::wstring target = _installation.Root() + L"\\kestrin.sql";
    const TRun run = Run(L"/backup \"" + target + L"\"");
    EXPECT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
    EXPECT_TRUE(Contains(run.Out, "Sicherung in \"")) << "the language was not loaded: " << run.Out << run.Err;
    EXPECT_EQ(GetFileAttributesW(marker.c_str()), INVALID_FILE_ATTRIBUTES)
        << "the language file's script ran:\n" << run.Out << run.Err;
    EXPECT_EQ(ReadWholeFile(target), "-- dump\r\n") << "the installation's script did not run";
}

TEST_F(CommandLineE2ETest, DiagnosticsWritesTheReportWithEverySectionOrSaysWhyNot)
{
    TFakeService tomcat(L"/listen=18080", SERVICE_DEMAND_START, L"Tomcat8");
    ASSERT_TRUE(tomcat.Start());
    const std::wstring target = _installation.Root() + L"\\report.txt";
    TRun run = Run(L"/diagnostics \"" + target + L"\"");
    EXPECT_EQ(run.ExitCode, 0u) << run.Out << run.Err;
    const std::string report = ReadWholeFile(target);
    for (const char* part : {"== Programs ==", "== Windows ==", "== Services ==", "Tomcat8:", "State: running",
                             "== Ports ==", "Tomcat8 HTTP 18080: ", "; answering", "Tomcat8 shutdown 18005: free",
                             "pgsql PostgreSQL 15432: free", "== Java runtime and heap ==", "== Logs =="})
        EXPECT_TRUE(Contains(report, part)) << part << "\n" << report;

    run = Run(L"/diagnostics \"" + _installation.Root() + L"\\no such folder\\report.txt\"");
    EXPECT_EQ(run.ExitCode, 1u);
    EXPECT_TRUE(Contains(run.Err, "The diagnostics report could not be written to")) << run.Err;

    // A report that cannot take its name (a folder has it) leaves no unfinished file behind.
    const std::wstring folder = _installation.Root() + L"\\reports";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    run = Run(L"/diagnostics \"" + folder + L"\"");
    EXPECT_EQ(run.ExitCode, 1u);
    EXPECT_TRUE(Contains(run.Err, "The diagnostics report could not be written to")) << run.Err;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(_installation.Root())))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path().string();
}

TEST_F(CommandLineE2ETest, WrongArgumentsExitWithTwoAndTheUsage)
{
    const TRun run = Run(L"/start tomcat");
    EXPECT_EQ(run.ExitCode, 2u);
    EXPECT_EQ(run.Err.rfind("Unknown service \"tomcat\": use web, db or all.\r\nKestrin Server Manager\r\n", 0), 0u)
        << run.Err;
    EXPECT_EQ(Run(L"/?").ExitCode, 0u);
}
} // namespace
