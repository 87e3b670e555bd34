#include "WorkingThreadUnit.h"

#include "BackupError.h"
#include "BackupUnit.h"
#include "DataConverterUnit.h"
#include "LoggerUnit.h"
#include "MainUnit.h"
#include "PlatformText.h"
#include "ProgramFiles.h"
#include "UtilsUnit.h"
#include "WinText.h"
#include "WinUtilsUnit.h"

#include <exception>
#include <filesystem>

namespace {
constexpr DWORD ssStopped = SERVICE_STOPPED;
constexpr DWORD ssRunning = SERVICE_RUNNING;

std::wstring W(const std::string& text) { return Utf8ToWide(text); }

void Log(const std::string& line) { TLogger::Fine(line); }

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Moves a file, replacing nothing; a failure is only noted.
bool MoveAside(const std::wstring& from, const std::wstring& to) { return MoveFileW(from.c_str(), to.c_str()) != FALSE; }
} // namespace

TWorkingThread::TWorkingThread(bool IsPostgres, TCommandLine commandLine)
    : IsPostgresInstallation(IsPostgres), FCommandLine(std::move(commandLine))
{
}

void TWorkingThread::UpdateStep()
{
    Synchronize([this] {
        TMainForm* form = MainForm();
        TControl* labels[] = {form->Label1, form->Label2, form->Label3, form->Label4};
        form->NextStep(labels[CurrentStep - 1]);
    });
}

void TWorkingThread::StopMySQL()
{
    if (TServiceUtils::ServiceGetStatus(L"Mysql", L"") != ssStopped) {
        Log("Stopping MySQL service");
        TServiceUtils::ServiceStop(L"Mysql", L"");
    } else {
        Log("MySQL service already stopped");
    }
}

void TWorkingThread::StopPostgreSQL()
{
    if (TServiceUtils::ServiceGetStatus(L"pgsql", L"") != ssStopped) {
        Log("Stopping PostgreSQL service");
        TServiceUtils::ServiceStop(L"pgsql", L"");
    } else {
        Log("PostgreSQL service already stopped");
    }
}

void TWorkingThread::StartMySQL()
{
    if (TServiceUtils::ServiceGetStatus(L"Mysql", L"") != ssRunning) {
        Log("Starting MySQL service");
        TServiceUtils::ServiceStart(L"Mysql", L"");
    } else {
        Log("MySQL service already started");
    }
}

void TWorkingThread::StartPostgreSQL()
{
    if (TServiceUtils::ServiceGetStatus(L"pgsql", L"") != ssRunning) {
        Log("Starting PostgreSQL service");
        TServiceUtils::ServiceStart(L"pgsql", L"");
    } else {
        Log("PostgreSQL service already started");
    }
}

void TWorkingThread::StopTomcatServices()
{
    Log("Stopping tomcat services");
    for (const wchar_t* name : {L"tomcat5", L"tomcat6", L"tomcat7", L"tomcat8"})
        if (TServiceUtils::ServiceGetStatus(name, L"") != ssStopped)
            TServiceUtils::ServiceStop(name, L"");
}

void TWorkingThread::CheckServices()
{
    Log("Step 1: check services");
    StartPostgreSQL();
    StopTomcatServices();
}

void TWorkingThread::RunScript(const std::wstring& script, const std::wstring& folder)
{
    const std::wstring command = L"\"" + TWinUtils::GetSystemDir() + L"\\cmd.exe\" /c \"" + script + L"\" ";
    TWinUtils::ExecConsoleAppWithCaptureOutput(command, folder, [](const char* chunk) {
        Log(SystemText().AnsiToUtf8(chunk));
    });
}

void TWorkingThread::ExtractDatabase()
{
    Log("Step 2: extract PostgreSQL database");
    const std::wstring folder =
        W(SourceDir) + L"\\tomcat\\webapps\\" + W(GetWebAppName(FCommandLine)) + L"\\WEB-INF\\sql\\postgresql";
    const std::wstring script = folder + L"\\full-backup.bat";
    Log("backup script path - " + WideToUtf8(script));
    RunScript(script, folder);
    const std::wstring backup = W(DestDir) + L"\\backup";
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(backup), ignored);
    const std::wstring result = backup + L"\\full-backup.sql";
    if (Exists(result)) {
        DeleteFileW(result.c_str());
        Log("Old full-backup.sql deleted");
    }
    MoveAside(folder + L"\\full-backup.sql", result);
    FOutcome.PostgresDumpSize = FileSizeOf(result);
}

void TWorkingThread::ExtractMySQLDatabase()
{
    Log("Step 2: Extracting old MySQL database");
    StartMySQL();
    const std::wstring folder =
        W(SourceDir) + L"\\tomcat\\webapps\\" + W(GetWebAppName(FCommandLine)) + L"\\WEB-INF\\sql\\mysql\\";
    const std::wstring supply = ProgramFolder() + L"update_scripts";
    const DWORD attributes = GetFileAttributesW(supply.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw std::runtime_error("the folder of update scripts \"" + WideToUtf8(supply) + "\" does not exist");
    std::vector<std::wstring> scripts;
    ListFiles(supply + L"\\*", scripts);
    for (const std::wstring& file : scripts)
        CopyFileW(file.c_str(), (folder + file.substr(file.find_last_of(L'\\') + 1)).c_str(), FALSE);

    const std::wstring upgrade = folder + L"upgrade_db.bat";
    Log("upgrade script - " + WideToUtf8(upgrade));
    RunScript(upgrade, folder);
    const std::wstring custom = folder + L"upgrade_custom_db.bat";
    if (Exists(custom)) {
        Log("Custom upgrade script found, path - " + WideToUtf8(custom));
        RunScript(custom, folder);
    } else {
        Log("Custom upgrade script not found");
    }
    const std::wstring dump = folder + L"xml-backup.bat";
    Log("backup script - " + WideToUtf8(dump));
    // An old installation that has its own dump script keeps it: the move then fails.
    MoveAside(ProgramFolder() + L"xml-backup.bat", dump);
    RunScript(dump, folder);
    MoveAside(folder + L"full-backup.xml", W(DestDir) + L"\\backup\\full-backup.xml");
}

void TWorkingThread::BackupOldKestrin()
{
    Log("Backing up old installation");
    if (IsPostgresInstallation)
        StopPostgreSQL();
    else
        StopMySQL();
    StopTomcatServices();
    // No archive is made when the old installation's folder does not exist.
    FOutcome.ArchiveWritten = !BackupOldKestrinFiles({SourceDir, DestDir, GetWebAppName(FCommandLine)}, Log).empty();
}

void TWorkingThread::ConvertDump()
{
    FOutcome.ConversionSucceeded = ConvertMySQLDump(DestDir, FCommandLine, RcDataResource(nullptr, L"TABLES"));
}

void TWorkingThread::UninstallOldApplication()
{
    Log("Step 4: uninstall old application");
    const std::string keep = ReasonToKeepOldInstallation(FOutcome);
    if (!keep.empty()) {
        Log("Previous version is not uninstalled: " + keep);
        return;
    }
    const std::wstring key = W(GetUninstallKey(FCommandLine));
    std::wstring uninstall, location;
    bool view64 = true;
    try {
        ReadRegString(key + L"\\UninstallString", HKEY_LOCAL_MACHINE, uninstall, true);
        view64 = !uninstall.empty();
        uninstall.clear();
        ReadRegString(key + L"\\UninstallString", HKEY_LOCAL_MACHINE, uninstall, view64);
        ReadRegString(key + L"\\InstallLocation", HKEY_LOCAL_MACHINE, location, view64);
    } catch (const ERegistryError& e) {
        Log("Uninstall registration cannot be read - " + WideToUtf8(e.Message()));
    }
    Log("Uninstall string - " + WideToUtf8(uninstall));
    Log("Install location - " + WideToUtf8(location));
    std::string why;
    const auto plan = PlanUninstall(WideToUtf8(uninstall), WideToUtf8(location), why);
    if (!plan) {
        Log("Previous version is not uninstalled: " + why);
        FOutcome.StepError = why;
        return;
    }
    TWinUtils::WinExec32AndWait(W(plan->Command), SW_SHOWNORMAL, W(plan->WorkingFolder));
    for (const std::string& folder : plan->Folders)
        DeleteDirectory(W(folder));
}

void TWorkingThread::RunSteps()
{
    try {
        if (IsPostgresInstallation) {
            CheckServices();
            CurrentStep = 2;
            UpdateStep();
            ExtractDatabase();
            CurrentStep = 3;
            UpdateStep();
            BackupOldKestrin();
        } else {
            BackupOldKestrin();
            CurrentStep = 2;
            UpdateStep();
            ExtractMySQLDatabase();
            CurrentStep = 3;
            UpdateStep();
            ConvertDump();
        }
    } catch (const std::exception& e) {
        FOutcome.StepError = e.what();
        Log("Step " + std::to_string(CurrentStep) + " failed - " + e.what());
    }
    CurrentStep = 4;
    UpdateStep();
    UninstallOldApplication();
}

void TWorkingThread::Execute()
{
    FOutcome.IsPostgres = IsPostgresInstallation;
    CurrentStep = 1;
    UpdateStep();
    RunSteps();
    const bool succeeded = ReasonToKeepOldInstallation(FOutcome).empty();
    Log(succeeded ? "Upgrade finished" : "Upgrade finished with errors; the previous version was left in place");
    Synchronize([] { MainForm()->HideArrow(); });
    Sleep(500);
    Synchronize([succeeded] { MainForm()->Finish(succeeded ? 0 : 1); });
}
