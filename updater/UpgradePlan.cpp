#include "UpgradePlan.h"

namespace {
bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }
} // namespace

std::string ReasonToKeepOldInstallation(const TUpgradeOutcome& outcome)
{
    if (!outcome.StepError.empty())
        return "the upgrade stopped on an error: " + outcome.StepError;
    if (!outcome.ArchiveWritten)
        return "the old installation was not archived";
    if (outcome.IsPostgres && outcome.PostgresDumpSize <= 0)
        return "the PostgreSQL dump full-backup.sql is missing or empty";
    if (!outcome.IsPostgres && !outcome.ConversionSucceeded)
        return "the MySQL dump was not converted";
    return {};
}

std::optional<TUninstallPlan> PlanUninstall(const std::string& uninstallString, const std::string& installLocation,
                                            std::string& why)
{
    if (IsBlank(uninstallString)) {
        why = "no uninstall string is registered";
        return std::nullopt;
    }
    if (IsBlank(installLocation)) {
        why = "no install location is registered";
        return std::nullopt;
    }
    TUninstallPlan plan;
    plan.Command = uninstallString + " /VERYSILENT";
    plan.WorkingFolder = installLocation;
    for (const char* folder : {"/mysql5", "/pgsql", "/tomcat/webapps"})
        plan.Folders.push_back(installLocation + folder);
    return plan;
}
