// The upgrade's worker: the four steps in the order the database kind decides,
// the old installation's services around them, the checks that must all pass
// before the old installation is removed, and the window following each step.
#pragma once

#include "DataConverterUnit.h"
#include "InstallationFactsUnit.h"
#include "Thread.h"
#include "UpgradePlan.h"

#include <windows.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

class TWorkingThread : public TThread {
public:
    TWorkingThread(bool IsPostgres, TCommandLine commandLine);

    int CurrentStep = 1;
    bool IsPostgresInstallation;
    std::string SourceDir;
    std::string DestDir;

protected:
    void Execute() override;

private:
    void UpdateStep();
    void CheckServices();
    bool StopService(const wchar_t* name, const char* what);
    void StartService(const wchar_t* name, const char* what);
    bool StopMySQL();
    bool StopPostgreSQL();
    void StartMySQL();
    void StartPostgreSQL();
    bool StopTomcatServices();
    // Starts again the services that ran when the run began and no longer run.
    void RestartStoppedServices();
    bool ExtractDatabase();
    // Reads the MySQL connection of db.properties once, before anything is stopped or packed,
    // and refuses values that must not reach the elevated dump script.
    bool ReadMySqlConnection();
    bool ExtractMySQLDatabase();
    bool BackupOldKestrin();
    bool ConvertDump();
    // Runs the uninstaller and deletes what it leaves; the exit code of the whole run.
    TUpdaterExitCode UninstallOldApplication();
    // Moves what an earlier run left in the backup folder into a dated folder of its own.
    bool MoveEarlierResultsAside();
    // Renames a file an earlier run left where a script writes its result; true when none is left.
    bool RenameStaleResult(const std::wstring& path);
    // Moves the result a script wrote in its folder into the backup folder; its path there, or
    // empty with the check failed when the script wrote none or it cannot be moved.
    std::wstring TakeScriptResult(const std::wstring& written, const char* check);
    // Warns, in the log and the summary, when accounts other than the administrators can
    // change a program the run is about to start, or its folder.
    void WarnOfWriters(const std::wstring& program);
    // Runs a script through the command interpreter in its folder, logging its output as it
    // comes and a line every minute while it runs; its exit code, empty when it did not run.
    std::optional<DWORD> RunScript(const std::wstring& script, const std::wstring& folder);
    // Records a check of the uninstall's gate and logs it; returns whether it passed.
    bool Require(const std::string& name, bool passed, const std::string& detail);
    // Runs the steps until one fails; an error no step catches is recorded for the gate.
    void RunSteps();
    void LogSummary(TUpdaterExitCode code);

    TCommandLine FCommandLine;
    TUpgradeOutcome FOutcome;
    // The run's stamp, "yyyy-mm-dd hh.nn.ss", for the names of what it moves aside.
    std::string FStamp;
    std::set<std::wstring> FRunningAtStart;
    std::vector<TTableCount> FTables;
    std::string FArchiveFacts;
    std::string FUninstallError;
    // The programs and folders of the old installation that others than the administrators can change.
    std::vector<std::string> FWriterWarnings;
    // The connection the dump script is given, as ReadMySqlConnection accepted it.
    TMySqlConnection FMySqlConnection;
    // Whether the old version's uninstaller ran: only then is the old installation not left as it was.
    bool FUninstallerRan = false;
};
