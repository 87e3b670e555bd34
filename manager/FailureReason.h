// Why a service is not up, as the reason dialog shows it: its exit codes with the system's text,
// the known causes found in its logs with their explanations, and the logs' last lines with the
// cause lines marked.
#pragma once

#include "LogCauses.h"
#include "ResourceStrings.h"
#include "ServiceLogs.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ERROR_SERVICE_SPECIFIC_ERROR: the service put its own code in dwServiceSpecificExitCode.
constexpr uint32_t ServiceSpecificErrorCode = 1066;

// SERVICE_STATUS's two exit codes.
struct TServiceExitCodes {
    uint32_t Win32ExitCode = 0;
    uint32_t ServiceSpecificExitCode = 0;
};

// A log with its last lines (or why they could not be read), named by its full path.
struct TReasonLog {
    std::string Path;
    TLogTail Tail;
};

// A known cause and the log line that carries it.
struct TFoundCause {
    TLogCauseKind Kind;
    std::string Line;
    std::string LogPath;
};

struct TFailureReason {
    std::vector<std::string> ExitCodeLines;
    // One per kind, the latest line that carries it, in the order the logs were given.
    std::vector<TFoundCause> Causes;
    std::vector<TReasonLog> Logs;
};

// The system's text for an error code (FormatMessage on Windows); empty when it has none.
using TSystemErrorText = std::function<std::string(uint32_t)>;

// The reason from the exit codes and the logs; texts from `strings`. Never fails.
TFailureReason ExplainFailure(const TServiceExitCodes& codes, std::vector<TReasonLog> logs,
                              const TResourceStrings& strings, const TSystemErrorText& systemText);
// Whether a service stopped on its own between two checks: it was running (or stopping) at the
// previous check and is stopped now, while no command of ours acted on it since the previous check
// (`commandActing`: one acts now or acted then) and none began since (one that began and ended
// between the checks counts as ours).
bool StoppedOnItsOwn(int previousState, int state, bool commandActing, bool commandBegunSinceLastCheck);
// Whether nothing says the service failed: exit code 0 and no known cause in its logs, as when
// someone stopped it outside the Server Manager.
bool LooksStoppedFromOutside(const TServiceExitCodes& codes, const TFailureReason& reason);
// The marker in front of a log line that carries a known cause.
constexpr const char* CauseLineMark = ">> ";
// The exit codes, the causes with their explanations and every log's lines (cause lines marked
// with CauseLineMark, the others indented as wide), as lines of plain text.
std::vector<std::string> FailureReasonLines(const TFailureReason& reason, const TResourceStrings& strings);
// The lines of one log as the reason and the report show them: a heading with its path, then its
// lines marked, or why it could not be read.
std::vector<std::string> LogTailLines(const TReasonLog& log, const TResourceStrings& strings);
