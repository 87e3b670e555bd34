// What the diagnostics gather on this machine: both services' configuration and exit codes,
// their log files and the last lines of each, the Java settings, and the report built from them.
#pragma once

#include "DiagnosticsReport.h"
#include "FailureReason.h"
#include "PortFacts.h"

#include <windows.h>

#include <string>
#include <vector>

// One log file of the services, as the Logs dialog lists it.
struct TLogFileInfo {
    std::wstring Name;
    std::wstring Folder;
    uint64_t Size = 0;
    FILETIME Modified{};
};

// Tomcat's logs folder, "..\tomcat\logs\" from the program's folder, with its trailing backslash.
std::wstring TomcatLogsFolder();
// PostgreSQL's log folder: "log" or "pg_log" below the data folder named by the pgsql service's
// -D argument (else "..\pgsql\data"), with its trailing backslash; empty when neither exists.
std::wstring PostgresLogsFolder();
// Every file of both logs folders, newest first; a folder that cannot be listed is left out and
// its error added to `errors`.
std::vector<TLogFileInfo> ListServiceLogFiles(std::vector<std::wstring>& errors);
// The full paths of the logs that hold the cause for service index (0 web, 1 database), with
// their last lines; a log that cannot be read carries its error.
std::vector<TReasonLog> ServiceLogTails(int index);
// The service's exit codes; zeros when it cannot be queried.
TServiceExitCodes QueryExitCodes(const std::wstring& serviceName);
// The reason why service index is not up, from its exit codes and its logs.
TFailureReason ServiceFailureReason(int index, const TServiceExitCodes& codes);
// The diagnostics report of this machine with `ports` as given.
std::string BuildDiagnosticsReport(const std::vector<TPortFact>& ports);
// Writes `bytes` to `path` atomically: a new temporary file beside it, then moved over it. False
// with `error` (the system's text) when any step fails; the path is then untouched.
bool WriteTextFileAtomically(const std::wstring& path, const std::string& bytes, std::wstring& error);
// Writes the report (UTF-8) to `path` atomically: a temporary file beside it, then moved over
// it. False with `error` (the system's text) when any step fails; the path is then untouched.
bool WriteDiagnosticsReport(const std::wstring& path, const std::vector<TPortFact>& ports, std::wstring& error);
