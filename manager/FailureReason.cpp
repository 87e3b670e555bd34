/*
 * Works out why a service is not up and puts it into lines of text. ExplainFailure searches the
 * log lines for known causes and keeps its findings in a TFailureReason, which
 * LooksStoppedFromOutside judges and FailureReasonLines prints. The functions keep no state
 * between calls, and the system's error texts come in through a callback.
 */
#include "FailureReason.h"

#include "FormatText.h"

#include <algorithm>

namespace {
std::string Text(const TResourceStrings& strings, std::string_view key, std::string_view defaultText,
                 std::initializer_list<TFormatArg> args = {})
{
    return FormatText(strings.GetString(key, defaultText), args);
}
} // namespace

TFailureReason ExplainFailure(const TServiceExitCodes& codes, std::vector<TReasonLog> logs,
                              const TResourceStrings& strings, const TSystemErrorText& systemText)
{
    TFailureReason reason;
    reason.ExitCodeLines.push_back(Text(strings, "res_reason_exit_code", "Exit code %s: %s",
                                        {std::to_string(codes.Win32ExitCode), systemText(codes.Win32ExitCode)}));
    if (codes.Win32ExitCode == ServiceSpecificErrorCode)
        reason.ExitCodeLines.push_back(Text(strings, "res_reason_specific_code", "The service's own exit code: %s",
                                            {std::to_string(codes.ServiceSpecificExitCode)}));
    for (const TReasonLog& log : logs)
        for (const std::string& line : log.Tail.Lines)
            if (const std::optional<TLogCauseKind> kind = FindLogCause(line)) {
                const auto found = std::find_if(reason.Causes.begin(), reason.Causes.end(),
                                                [&](const TFoundCause& cause) { return cause.Kind == *kind; });
                if (found == reason.Causes.end())
                    reason.Causes.push_back({*kind, line, log.Path});
                else
                    *found = {*kind, line, log.Path};
            }
    // Moved only after the search, which reads the logs; the causes hold their own copies of line
    // and path.
    reason.Logs = std::move(logs);
    return reason;
}

bool StoppedOnItsOwn(int previousState, int state, bool commandActing, bool commandBegunSinceLastCheck)
{
    // Windows' state codes: 1 stopped, 3 stop pending, 4 running. A slow stop may show its
    // stop-pending state to one check and its end to the next.
    constexpr int stopped = 1, stopPending = 3, running = 4;
    // Only a change counts: 4 to 1 and 3 to 1 can be true, while 1 to 1 is false, so a service
    // that was already stopped does not count again.
    return !commandActing && !commandBegunSinceLastCheck && (previousState == running || previousState == stopPending) &&
           state == stopped;
}

bool LooksStoppedFromOutside(const TServiceExitCodes& codes, const TFailureReason& reason)
{
    return codes.Win32ExitCode == 0 && reason.Causes.empty();
}

std::vector<std::string> LogTailLines(const TReasonLog& log, const TResourceStrings& strings)
{
    std::vector<std::string> lines;
    // The error is tested first, since an unreadable log can come without lines and would
    // otherwise be called empty.
    if (!log.Tail.Error.empty()) {
        lines.push_back(
            Text(strings, "res_reason_log_unreadable", "%s could not be read: %s", {log.Path, log.Tail.Error}));
        return lines;
    }
    if (log.Tail.Lines.empty()) {
        lines.push_back(Text(strings, "res_reason_log_empty", "%s is empty.", {log.Path}));
        return lines;
    }
    lines.push_back(Text(strings, "res_reason_log_tail", "Last lines of %s:", {log.Path}));
    // The indent is three spaces, as wide as CauseLineMark, so the log text stays aligned; a
    // longer mark needs a wider indent.
    for (const std::string& line : log.Tail.Lines)
        lines.push_back((FindLogCause(line) ? CauseLineMark : "   ") + line);
    return lines;
}

std::vector<std::string> FailureReasonLines(const TFailureReason& reason, const TResourceStrings& strings)
{
    std::vector<std::string> lines = reason.ExitCodeLines;
    lines.emplace_back();
    if (reason.Causes.empty())
        lines.push_back(Text(strings, "res_reason_no_cause", "No known cause was found in the logs."));
    for (const TFoundCause& cause : reason.Causes) {
        const TLogCauseText text = LogCauseText(cause.Kind);
        // The explanation is taken as it is, without FormatText, so a percent sign in it needs no
        // doubling.
        lines.push_back(strings.GetString(text.Key, text.Default));
        lines.push_back(CauseLineMark + cause.Line);
    }
    if (reason.Logs.empty()) {
        lines.emplace_back();
        lines.push_back(Text(strings, "res_reason_no_logs", "No log file of this service was found."));
    }
    for (const TReasonLog& log : reason.Logs) {
        lines.emplace_back();
        const std::vector<std::string> logLines = LogTailLines(log, strings);
        lines.insert(lines.end(), logLines.begin(), logLines.end());
    }
    return lines;
}
