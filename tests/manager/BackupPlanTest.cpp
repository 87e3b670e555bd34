#include "BackupPlan.h"

#include <gtest/gtest.h>

namespace {
TEST(BackupPlanTest, ProposesTheStampOfTheMomentAsFileName)
{
    std::tm t{};
    t.tm_year = 2017 - 1900, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 14, t.tm_min = 7, t.tm_sec = 9;
    EXPECT_EQ(BackupFileName(t), "2017-03-05 14.07.09.sql");
}

TEST(BackupPlanTest, CommandKeepsScriptAndTargetWithBlanksAsOneQuotedGroup)
{
    EXPECT_EQ(BackupCommandLine("C:\\windows\\system32\\cmd.exe", "C:\\Kestrin Server\\full-backup.bat",
                                "C:\\My Backups\\2017-03-05 14.07.09.sql"),
              "C:\\windows\\system32\\cmd.exe /c \"\"C:\\Kestrin Server\\full-backup.bat\" "
              "\"C:\\My Backups\\2017-03-05 14.07.09.sql\"\"");
}

TEST(BackupPlanTest, OnlyAQuietScriptThatLeftAFileIsASuccess)
{
    struct Row {
        const char* Case;
        bool Ran;
        std::vector<std::string> Errors;
        long long Size;
        std::string Expected;
    };
    const Row rows[] = {
        {"clean run with a dump", true, {}, 1234, ""},
        {"warnings on standard error", true, {"warning: one", "warning: two"}, 1234, "\nwarning: one\r\nwarning: two\r\n"},
        {"errors and no file", true, {"pg_dump: failed"}, -1, "\npg_dump: failed\r\n"},
        {"quiet script, no file", true, {}, -1,
         "\nThe backup script ended without writing the backup file \"C:\\b.sql\"."},
        {"quiet script, empty file", true, {}, 0,
         "\nThe backup script ended without writing the backup file \"C:\\b.sql\"."},
        {"interpreter not started", false, {}, -1, "\nThe backup command could not be run: cmd /c x"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(BackupFailureDetails(r.Ran, "cmd /c x", r.Errors, r.Size, "C:\\b.sql"), r.Expected) << r.Case;
}
} // namespace
