#include "BackupPlan.h"

#include <cstdio>

std::string BackupFileName(const std::tm& t)
{
    char name[64];
    std::snprintf(name, sizeof name, "%04d-%02d-%02d %02d.%02d.%02d.sql", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return name;
}

std::string BackupCommandLine(const std::string& interpreter, const std::string& script, const std::string& target)
{
    return interpreter + " /c \"\"" + script + "\" \"" + target + "\"\"";
}

std::string BackupFailureDetails(bool scriptRan, const std::string& command, const std::vector<std::string>& errors,
                                 long long targetSize, const std::string& target)
{
    // A backup is only reported done when a dump exists: a script that could not be started,
    // or that ended without writing the file, has not saved anything.
    if (!scriptRan)
        return "\nThe backup command could not be run: " + command;
    if (!errors.empty()) {
        std::string details = "\n";
        for (const std::string& line : errors)
            details += line + "\r\n";
        return details;
    }
    if (targetSize <= 0)
        return "\nThe backup script ended without writing the backup file \"" + target + "\".";
    return {};
}
