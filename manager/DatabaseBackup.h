// The database backup itself, without windows: the web service stops, the installation's dump
// script writes into a fresh file beside the target, the web service starts again, and the dump
// takes the target's name only when this run wrote it without complaint. An earlier file of that
// name stays as it was until then, so a failed backup never costs the last good one.
#pragma once

#include <functional>
#include <string>

struct TBackupSteps {
    // Called when the web service is stopped and the script is about to run.
    std::function<void()> ScriptStarting;
    // Called when the script has ended and the web service is about to start again.
    std::function<void()> WebServiceStarting;
};

struct TBackupOutcome {
    // The web service could not be stopped: nothing else was done.
    bool StopFailed = false;
    // The web service did not run again afterwards.
    bool StartFailed = false;
    // Empty when the backup is in place; else the failure details, each starting with a line feed.
    std::string Details;
    // Size of the backup in place.
    long long Size = 0;
    double Seconds = 0;
};

TBackupOutcome RunDatabaseBackup(const std::wstring& target, const TBackupSteps& steps = {});
