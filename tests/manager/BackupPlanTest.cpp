#include "BackupPlan.h"

#include <gtest/gtest.h>

namespace {
const TCp1252Text cp1252;

TEST(BackupPlanTest, ProposesTheStampOfTheMomentAsFileName)
{
    std::tm t{};
    t.tm_year = 2017 - 1900, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 14, t.tm_min = 7, t.tm_sec = 9;
    EXPECT_EQ(BackupFileName(t), "2017-03-05 14.07.09.sql");
}

TEST(BackupPlanTest, OnlyAQuietScriptThatLeftAFileIsASuccess)
{
    struct Row {
        const char* Case;
        bool Ran;
        std::vector<std::string> Errors;
        long long Size;
        bool HeldOpen;
        std::string Expected;
    };
    const std::string held =
        "A program that the backup script started still held its output 5 seconds after the script ended; it was "
        "left running.";
    const Row rows[] = {
        {"clean run with a dump", true, {}, 1234, false, ""},
        {"warnings on standard error", true, {"warning: one", "warning: two"}, 1234, false,
         "\nwarning: one\r\nwarning: two\r\n"},
        {"errors and no file", true, {"pg_dump: failed"}, -1, false, "\npg_dump: failed\r\n"},
        {"quiet script, no file", true, {}, -1, false,
         "\nThe backup script ended without writing the backup file \"C:\\b.sql\"."},
        {"quiet script, empty file", true, {}, 0, false,
         "\nThe backup script ended without writing the backup file \"C:\\b.sql\"."},
        {"interpreter not started", false, {}, -1, false, "\nThe backup command could not be run: cmd /c x"},
        // A server the script started keeps its output: the backup's own checks decide.
        {"lingering process, dump written", true, {}, 1234, true, ""},
        {"lingering process, no file", true, {}, -1, true,
         "\nThe backup script ended without writing the backup file \"C:\\b.sql\".\r\n" + held},
        {"lingering process, errors", true, {"pg_dump: failed"}, 1234, true, "\npg_dump: failed\r\n" + held},
    };
    const TResourceStrings empty(cp1252);
    for (const Row& r : rows) {
        TBackupRun run;
        run.ScriptRan = r.Ran;
        run.Errors = r.Errors;
        run.TargetSize = r.Size;
        run.OutputHeldOpen = r.HeldOpen;
        run.OutputGraceSeconds = 5;
        EXPECT_EQ(BackupFailureDetails(run, "cmd /c x", "C:\\b.sql", empty), r.Expected) << r.Case;
    }
}

// Each text of the failure details can be translated; the arguments keep their places.
TEST(BackupPlanTest, FailureDetailsComeFromTheStringTable)
{
    TResourceStrings strings(cp1252);
    ASSERT_TRUE(strings.LoadFromStream("res_backup_not_run=Befehl nicht gestartet: %s\r\n"
                                       "res_backup_no_file=Keine Datei %s\r\n"
                                       "res_backup_output_held=Ausgabe nach %d s noch offen\r\n"));
    const auto details = [&](bool ran, long long size) {
        TBackupRun run;
        run.ScriptRan = ran;
        run.TargetSize = size;
        run.OutputHeldOpen = true;
        run.OutputGraceSeconds = 5;
        return BackupFailureDetails(run, "cmd /c x", "C:\\b.sql", strings);
    };
    EXPECT_EQ(details(false, -1), "\nBefehl nicht gestartet: cmd /c x\r\nAusgabe nach 5 s noch offen");
    EXPECT_EQ(details(true, -1), "\nKeine Datei C:\\b.sql\r\nAusgabe nach 5 s noch offen");
}
} // namespace
