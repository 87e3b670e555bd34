#include "BackupPlan.h"

#include "FormatText.h"

#include <cstdio>

std::string BackupFileName(const std::tm& t)
{
    char name[64];
    // tm counts years from 1900 and months from 0, so 124 and 2 give 2024-03. The time uses dots
    // because Windows file names cannot hold a colon.
    std::snprintf(name, sizeof name, "%04d-%02d-%02d %02d.%02d.%02d.sql", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return name;
}

std::string BackupFailureDetails(const TBackupRun& run, const std::string& command, const std::string& target,
                                 const TResourceStrings& strings)
{
    // A backup is only reported done when a dump exists: a script that could not be started,
    // or that ended without writing the file, has not saved anything.
    std::string details;
    // The first reason that applies wins, so error output fails the backup even when the file was
    // written.
    if (!run.ScriptRan) {
        details = "\n" + FormatText(strings.GetString("res_backup_not_run", "The backup command could not be run: %s"),
                                    {command});
    } else if (!run.Errors.empty()) {
        details = "\n";
        for (const std::string& line : run.Errors)
            details += line + "\r\n";
    } else if (run.TargetSize <= 0) {
        details =
            "\n" + FormatText(strings.GetString("res_backup_no_file",
                                                "The backup script ended without writing the backup file \"%s\"."),
                              {target});
    }
    if (details.empty() || !run.OutputHeldOpen)
        return details;
    // Error lines already end in a line feed; the other reasons do not and need a break first.
    if (details.back() != '\n')
        details += "\r\n";
    return details + FormatText(strings.GetString("res_backup_output_held",
                                                  "A program that the backup script started still held its output %d "
                                                  "seconds after the script ended; it was left running."),
                                {run.OutputGraceSeconds});
}
