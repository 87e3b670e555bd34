// The plain decisions of the database backup: the proposed file name and whether the
// backup happened.
#pragma once

#include "ResourceStrings.h"

#include <ctime>
#include <string>
#include <vector>

// "yyyy-mm-dd hh.nn.ss.sql" of the given local time.
std::string BackupFileName(const std::tm& localTime);
// What the run of the backup script left to judge.
struct TBackupRun {
    // Whether the script could be started and ran to its end.
    bool ScriptRan = false;
    // The script's standard error, one line each.
    std::vector<std::string> Errors;
    // The target file's size, -1 when there is none.
    long long TargetSize = -1;
    // Whether a process the script left behind still held its output when the reading stopped.
    bool OutputHeldOpen = false;
    // Seconds the reading went on after the script ended.
    int OutputGraceSeconds = 0;
};

// Empty when the backup succeeded; else the details for the error message, starting with a line feed:
// the script's standard error (each line ended by CR LF), or why no backup exists although the
// script was quiet, then a line about a process that still held the script's output. A process
// left behind alone does not fail a backup that wrote its file quietly. Texts come from `strings`.
std::string BackupFailureDetails(const TBackupRun& run, const std::string& command, const std::string& target,
                                 const TResourceStrings& strings);
