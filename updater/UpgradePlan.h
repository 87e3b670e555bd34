// The Updater's decisions over plain facts: whether the old installation may be
// removed, and what the uninstall runs and deletes.
#pragma once

#include <optional>
#include <string>
#include <vector>

// What the steps before the uninstall achieved.
struct TUpgradeOutcome {
    bool IsPostgres = true;
    // The archive of the old installation was written completely.
    bool ArchiveWritten = false;
    // PostgreSQL: size of the dump moved to the backup folder, -1 when there is none.
    long long PostgresDumpSize = -1;
    // MySQL: the conversion ended without error.
    bool ConversionSucceeded = false;
    // The message of an error no step caught, empty when there was none.
    std::string StepError;
};

// Empty when the old installation may be uninstalled; else why it is kept, for the log.
std::string ReasonToKeepOldInstallation(const TUpgradeOutcome& outcome);

// What the uninstall step runs and deletes, from the uninstall registration.
struct TUninstallPlan {
    std::string Command;
    std::string WorkingFolder;
    std::vector<std::string> Folders;
};

// The uninstaller with " /VERYSILENT" appended and the three folders below the install
// location; nothing (with the reason in `why`) when either value is empty, so neither the
// option alone is run nor a folder outside the old installation deleted.
std::optional<TUninstallPlan> PlanUninstall(const std::string& uninstallString, const std::string& installLocation,
                                            std::string& why);
