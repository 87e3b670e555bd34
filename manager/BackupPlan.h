// The plain decisions of the database backup: the proposed file name, the command
// that runs the installation's dump script, and whether the backup happened.
#pragma once

#include <ctime>
#include <string>
#include <vector>

// "yyyy-mm-dd hh.nn.ss.sql" of the given local time.
std::string BackupFileName(const std::tm& localTime);
// The interpreter with /c and one quoted group holding the quoted script and the quoted target.
std::string BackupCommandLine(const std::string& interpreter, const std::string& script, const std::string& target);
// Empty when the backup succeeded; else the details for the error message, starting with a line feed:
// the script's standard error (each line ended by CR LF), or why no backup exists although
// the script was quiet. targetSize is the target file's size, -1 when there is none.
std::string BackupFailureDetails(bool scriptRan, const std::string& command, const std::vector<std::string>& errors,
                                 long long targetSize, const std::string& target);
