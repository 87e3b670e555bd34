// The upgrade's worker: the four steps in the order the database kind decides,
// the old installation's services around them, and the window following each step.
#pragma once

#include "InstallationFactsUnit.h"
#include "Thread.h"
#include "UpgradePlan.h"

#include <string>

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
    void StopMySQL();
    void StopPostgreSQL();
    void StartMySQL();
    void StartPostgreSQL();
    void StopTomcatServices();
    void ExtractDatabase();
    void ExtractMySQLDatabase();
    void BackupOldKestrin();
    void ConvertDump();
    void UninstallOldApplication();
    // Runs a script through the command interpreter in its folder, logging its output as it comes.
    void RunScript(const std::wstring& script, const std::wstring& folder);
    // Runs the steps; an error no step catches is recorded for the uninstall decision.
    void RunSteps();

    TCommandLine FCommandLine;
    TUpgradeOutcome FOutcome;
};
