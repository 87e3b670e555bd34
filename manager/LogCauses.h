// The known causes of a service that does not come up, recognised in the lines its logs hold:
// each cause with the sentence that explains it (a string-table key and its English default).
#pragma once

#include <optional>
#include <string_view>

enum TLogCauseKind { lcPortInUse, lcJvmNotLoadable, lcJvmDllMissing, lcKeystore, lcDiskFull, lcDataFolderLocked };

// The sentence that explains a cause: the string-table key and its English default.
struct TLogCauseText {
    std::string_view Key;
    std::string_view Default;
};

// The cause a log line carries, matched without regard to letter case; none for an ordinary
// line. A line that names two causes gives the more specific one (a jvm.dll of the wrong
// bitness is a JVM that cannot be loaded, not a missing one).
std::optional<TLogCauseKind> FindLogCause(std::string_view line);
// The explanation of a cause.
TLogCauseText LogCauseText(TLogCauseKind kind);
