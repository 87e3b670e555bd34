// Which log files hold the cause of a service that does not come up, chosen from folder
// listings, and the last lines of a log, read from its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One file of a folder listing.
struct TLogFileEntry {
    std::string Name;
    uint64_t Size = 0;
    // Last write time in any monotonic unit (the tests use seconds, Windows FILETIME ticks).
    uint64_t Modified = 0;
};

// What a log file is to the diagnostics.
enum TLogKind { lkProcrun, lkStderr, lkStdout, lkCatalina, lkPostgres };

struct TChosenLog {
    TLogKind Kind;
    std::string Name;
};

// The web service's logs in Tomcat's logs folder, the newest of each kind (by time, then by name,
// whose date sorts): Procrun's "commons-daemon.<date>.log", "<service>-stderr.<date>.log",
// "<service>-stdout.<date>.log" and "catalina.<date>.log"; names compared without regard to
// letter case. Kinds without a file are left out; the order is the one of TLogKind.
std::vector<TChosenLog> ChooseWebServiceLogs(const std::vector<TLogFileEntry>& listing, std::string_view serviceName);
// The newest file of PostgreSQL's log folder (any name); none when the folder holds none.
std::optional<std::string> ChooseNewestLog(const std::vector<TLogFileEntry>& listing);
// The data folder named by a PostgreSQL service's binary path: the argument of -D, quoted or
// not ("-D "C:\Data"", "-D C:\Data", "-DC:\Data"); none when the path has no -D.
std::optional<std::string> PostgresDataFolderOf(std::string_view binaryPath);
// PostgreSQL's log folder below its data folder: "log" when it exists, else "pg_log" when that
// exists; none when neither does. `exists` answers for a name below the data folder.
template <typename Exists> std::optional<std::string> PostgresLogFolderName(Exists exists)
{
    for (const char* name : {"log", "pg_log"})
        if (exists(std::string(name)))
            return std::string(name);
    return std::nullopt;
}

// A file read from its end: its size, and `count` bytes read at `offset`.
class TTailSource {
public:
    virtual ~TTailSource() = default;
    // The file's size; none with `error` set when it cannot be told.
    virtual std::optional<uint64_t> Size(std::string& error) = 0;
    // Exactly `count` bytes at `offset` into `bytes`; false with `error` set when they cannot be read.
    virtual bool ReadAt(uint64_t offset, size_t count, std::string& bytes, std::string& error) = 0;
};

// The last lines of a log.
struct TLogTail {
    std::vector<std::string> Lines;
    // The file holds more than the lines given.
    bool Cut = false;
    // Why the file could not be read; empty when it was.
    std::string Error;
};

// The last `maxLines` lines of at most the last `maxBytes` bytes of the file. Lines end at CR
// LF, LF or CR; a line cut by the start of the bytes read is left out, unless it is the only one,
// which is then kept from where the read began. Bytes that are not UTF-8 become U+FFFD, so the
// lines are always valid UTF-8. A file that cannot be read gives no lines and the error.
TLogTail ReadLogTail(TTailSource& file, size_t maxLines, size_t maxBytes);
// The bytes as valid UTF-8: each byte that does not belong to a well-formed sequence is U+FFFD.
std::string ValidUtf8(std::string_view bytes);
