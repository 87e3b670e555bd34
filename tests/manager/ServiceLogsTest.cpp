/*
 * Checks how log files are chosen and how their last lines are read. From a folder listing the
 * newest file of each kind is picked, the database's data folder is taken from its service command
 * line, and the tail reader then fetches a bounded number of bytes through an interface for size
 * and reading at an offset. Two sources stand behind that interface here: one reads real files and
 * counts the bytes, the other fails on each read.
 */
#include "ServiceLogs.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {
TEST(ServiceLogsTest, TheNewestLogOfEachKindIsChosen)
{
    // The last number of an entry is its time of writing. It decides before the name does, so the
    // daemon log with 300 beats the one with 200 although its name bears an earlier date. The name
    // only breaks ties.
    const std::vector<TLogFileEntry> listing = {
        {"catalina.2026-12-14.log", 900, 100},
        {"catalina.2026-12-15.log", 300, 200},
        {"commons-daemon.2026-12-15.log", 50, 200},
        {"commons-daemon.2026-12-13.log", 50, 300}, // written later than its name says: the time wins
        {"Tomcat8-stderr.2026-12-15.log", 10, 200},
        {"tomcat8-stdout.2026-12-15.log", 10, 150},
        {"tomcat8-stdout.2026-12-16.log", 10, 150}, // same time: the later name wins
        {"tomcat9-stderr.2026-12-16.log", 10, 999}, // another service's
        {"localhost.2026-12-15.log", 10, 999},
        {"localhost_access_log.2026-12-15.txt", 10, 999},
        {"catalina.log.bak", 10, 999},
        {"catalina..log", 10, 999}, // nothing between the dots
    };
    // The service name is matched without regard to case, so "Tomcat8" also finds tomcat8-stdout.
    // The tomcat9 file stays out in spite of its later time.
    const std::vector<TChosenLog> chosen = ChooseWebServiceLogs(listing, "Tomcat8");
    ASSERT_EQ(4u, chosen.size());
    // The result comes in this order of kinds, whatever the order of the listing.
    const std::pair<TLogKind, const char*> expected[] = {{lkProcrun, "commons-daemon.2026-12-13.log"},
                                                         {lkStderr, "Tomcat8-stderr.2026-12-15.log"},
                                                         {lkStdout, "tomcat8-stdout.2026-12-16.log"},
                                                         {lkCatalina, "catalina.2026-12-15.log"}};
    for (size_t i = 0; i < chosen.size(); ++i) {
        EXPECT_EQ(expected[i].first, chosen[i].Kind);
        EXPECT_EQ(expected[i].second, chosen[i].Name);
    }
}

TEST(ServiceLogsTest, AFolderWithoutLogsGivesNone)
{
    EXPECT_TRUE(ChooseWebServiceLogs({}, "Tomcat8").empty());
    EXPECT_TRUE(ChooseWebServiceLogs({{"localhost.2026-12-15.log", 1, 1}, {"catalina.out", 1, 1}}, "Tomcat8").empty());
    // No entries give an empty optional, not an empty name.
    EXPECT_FALSE(ChooseNewestLog({}));
    // The newest entry stands in the middle, so taking simply the first or the last one would
    // fail.
    EXPECT_EQ("postgresql-2026-12-15_180401.log", ChooseNewestLog({{"postgresql-2026-12-14_090000.log", 5, 10},
                                                                   {"postgresql-2026-12-15_180401.log", 5, 20},
                                                                   {"postgresql-2026-12-13_090000.log", 5, 15}}));
}

TEST(ServiceLogsTest, PostgresDataFolderComesFromTheBinaryPathsDSwitch)
{
    struct Row {
        const char* BinaryPath;
        // Empty when there is no -D switch, and also when the switch has no folder or only a pair
        // of quotes after it.
        std::optional<std::string> Folder;
    };
    // The folder may be quoted or not, and may follow -D directly: -DC:\Data gives C:\Data. Blanks
    // inside quotes belong to the folder.
    const Row rows[] = {
        {R"("C:\Kestrin\pgsql\bin\pg_ctl.exe" runservice -N "pgsql" -D "C:\Kestrin\pgsql\data" -w)",
         R"(C:\Kestrin\pgsql\data)"},
        {R"("C:\Program Files\Kestrin\pgsql\bin\pg_ctl.exe" runservice -N pgsql -D "C:\Program Files\Kestrin\data")",
         R"(C:\Program Files\Kestrin\data)"},
        {R"(C:\Kestrin\pgsql\bin\pg_ctl.exe runservice -N pgsql -D C:\Data -w)", R"(C:\Data)"},
        {R"(C:\Kestrin\pgsql\bin\pg_ctl.exe runservice -DC:\Data)", R"(C:\Data)"},
        // "-D" inside a folder name is no switch.
        {R"("C:\My-Data\pg_ctl.exe" runservice -N pgsql)", std::nullopt},
        {R"("C:\Kestrin\pgsql\bin\pg_ctl.exe" runservice -N pgsql -D)", std::nullopt},
        {R"("C:\Kestrin\pgsql\bin\pg_ctl.exe" runservice -N pgsql -D "")", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.BinaryPath);
        EXPECT_EQ(row.Folder, PostgresDataFolderOf(row.BinaryPath));
    }
}

TEST(ServiceLogsTest, PostgresLogFolderIsLogElsePgLog)
{
    // The callback tells whether a folder of that name exists. When both exist "log" wins, and
    // when neither does there is no name.
    EXPECT_EQ("log", PostgresLogFolderName([](const std::string&) { return true; }));
    EXPECT_EQ("pg_log", PostgresLogFolderName([](const std::string& name) { return name == "pg_log"; }));
    EXPECT_FALSE(PostgresLogFolderName([](const std::string&) { return false; }));
}

// A file on disk, read as the Windows side reads one: its size, then the bytes at an offset.
class TFileSource : public TTailSource {
public:
    explicit TFileSource(std::string path) : _path(std::move(path)) {}
    std::optional<uint64_t> Size(std::string& error) override
    {
        // Opening at the end makes the position reported by tellg the size of the file.
        std::ifstream file(_path, std::ios::binary | std::ios::ate);
        if (!file) {
            error = "cannot open";
            return std::nullopt;
        }
        return static_cast<uint64_t>(file.tellg());
    }
    bool ReadAt(uint64_t offset, size_t count, std::string& bytes, std::string& error) override
    {
        std::ifstream file(_path, std::ios::binary);
        // The string has to be at its full length before the read, because the bytes are written
        // straight into its buffer. A read that finds fewer than count bytes counts as a failure.
        bytes.assign(count, '\0');
        if (!file.seekg(static_cast<std::streamoff>(offset)) ||
            !file.read(bytes.data(), static_cast<std::streamsize>(count))) {
            error = "cannot read";
            return false;
        }
        // Adds up the bytes of all successful reads, so a reader that fetched the file in many
        // small pieces would still exceed the limit checked below.
        ReadCount += count;
        return true;
    }
    size_t ReadCount = 0;

private:
    std::string _path;
};

// A file whose size is known but whose bytes cannot be read (locked by its writer).
class TUnreadableSource : public TTailSource {
public:
    // A size above zero is needed here: with an empty file the reader might never call ReadAt, and
    // the error would not come up.
    std::optional<uint64_t> Size(std::string&) override { return 100; }
    bool ReadAt(uint64_t, size_t, std::string&, std::string& error) override
    {
        error = "The process cannot access the file because another process has locked a portion of the file.";
        return false;
    }
};

TEST(ServiceLogsTest, TailOfAFileGivesItsLastWholeLines)
{
    const std::string longLine(5000, 'x');
    struct Row {
        const char* What;
        std::string Bytes;
        size_t MaxLines;
        size_t MaxBytes;
        std::vector<std::string> Lines;
        // True when something before the returned lines was left out, through either of the two
        // limits.
        bool Cut;
    };
    // In the row with 12 bytes the read begins inside "second" and gets "econd" and "third". The
    // byte before it is an "s", no line end, so the broken piece is dropped. A line longer than
    // the limit has no later line to begin with, so its last 100 characters are kept instead of
    // nothing. Each bad byte becomes one U+FFFD: FF FE gives two, and so does the unfinished E2
    // 82.
    const Row rows[] = {
        {"CR LF", "one\r\ntwo\r\nthree\r\n", 10, 4096, {"one", "two", "three"}, false},
        {"no final break", "one\ntwo\nthree", 10, 4096, {"one", "two", "three"}, false},
        {"more lines than asked", "1\n2\n3\n4\n5\n", 2, 4096, {"4", "5"}, true},
        {"bytes cut inside a line", "first line\nsecond\nthird\n", 10, 12, {"third"}, true},
        // The byte before the read ends a line (CR of CR LF, or LF): the first line read is whole.
        {"bytes cut just after CR LF", "first line\r\nsecond\r\n", 10, 8, {"second"}, true},
        {"bytes cut just after LF", "first line\nsecond\n", 10, 7, {"second"}, true},
        {"a line longer than the bytes", "head\n" + longLine, 10, 100, {std::string(100, 'x')}, true},
        {"a file smaller than the tail", "only\n", 10, 4096, {"only"}, false},
        {"an empty file", "", 10, 4096, {}, false},
        {"bad UTF-8",
         "caf\xC3\xA9 \xFF\xFE ok\n\xE2\x82\n",
         10,
         4096,
         {"caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD ok", "\xEF\xBF\xBD\xEF\xBF\xBD"},
         false},
    };
    TTempFolder folder;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.What);
        // Each row gets its own source, so the count of bytes read starts at zero.
        TFileSource file(folder.WriteFile("log.txt", row.Bytes));
        const TLogTail tail = ReadLogTail(file, row.MaxLines, row.MaxBytes);
        EXPECT_EQ(row.Lines, tail.Lines);
        EXPECT_EQ(row.Cut, tail.Cut);
        EXPECT_EQ("", tail.Error);
        // Never more than the bounded bytes and the one that tells where a line began.
        EXPECT_LE(file.ReadCount, row.MaxBytes + 1);
    }
}

TEST(ServiceLogsTest, AFileThatCannotBeReadGivesItsErrorAndNoLines)
{
    TTempFolder folder;
    TFileSource missing((folder.Path() / "missing.log").string());
    // A failure to get the size and, further down, a failure to read both end up in Error with the
    // source's own text, and no lines come with it.
    TLogTail tail = ReadLogTail(missing, 10, 4096);
    EXPECT_EQ("cannot open", tail.Error);
    EXPECT_TRUE(tail.Lines.empty());

    TUnreadableSource locked;
    tail = ReadLogTail(locked, 10, 4096);
    EXPECT_NE(std::string::npos, tail.Error.find("locked"));
    EXPECT_TRUE(tail.Lines.empty());
}
} // namespace
