/*
 * Checks the decisions of an upgrade as pure functions of text and facts, with no disk or process
 * touched. Where a function needs to know whether a file or folder exists, the test passes a
 * lambda over a fixed set of names. The tests go from splitting the command line and comparing
 * paths, through accepting the two directories and recognising a finished dump, to the conditions
 * for removing the old installation and the plan for uninstalling it. Most are tables of rows,
 * each naming its input and the expected result or a part of the reason.
 */
#include "UpgradePlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {
// Quotes only switch grouping on and off, and a backslash is an ordinary character. So "D:\a b"x
// becomes the single argument D:\a bx, and an empty pair of quotes still yields an empty argument.
// Tabs separate like blanks.
TEST(UpgradePlanTest, ArgumentsSplitAtBlanksWithQuotesOnlyGrouping)
{
    struct Row {
        const char* Line;
        std::vector<std::string> Arguments;
    };
    const Row rows[] = {
        {"Updater.exe C:\\Old C:\\New", {"Updater.exe", "C:\\Old", "C:\\New"}},
        // A trailing backslash before the closing quote ends the argument; nothing merges.
        {"\"C:\\Setup\\Updater.exe\" \"C:\\KOld\\\" \"C:\\KNew\\\" /bp",
         {"C:\\Setup\\Updater.exe", "C:\\KOld\\", "C:\\KNew\\", "/bp"}},
        {"u \"C:\\Program Files (x86)\\Kestrin\"  \t\"D:\\a b\"x /custom MetroCollege",
         {"u", "C:\\Program Files (x86)\\Kestrin", "D:\\a bx", "/custom", "MetroCollege"}},
        {"u \"\" C:\\New", {"u", "", "C:\\New"}},
        {"   ", {}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(SplitArguments(r.Line), r.Arguments) << r.Line;
}

TEST(UpgradePlanTest, PathRelationsIgnoreCaseSeparatorsAndTrailingBackslash)
{
    struct Row {
        const char* Path;
        const char* Folder;
        TPathRelation Relation;
    };
    const Row rows[] = {
        {"C:\\Old", "c:\\old\\", prSame},
        {"C:/Old/", "C:\\OLD", prSame},
        {"C:\\Old\\tomcat\\webapps\\x", "C:\\old", prInside},
        {"C:\\Older", "C:\\Old", prApart},
        {"C:\\Ol", "C:\\Old", prApart},
        {"C:\\Kestrin \xC3\x84lter\\pgsql", "C:\\kestrin \xC3\xA4lter", prInside},
        {"C:\\x", "C:\\", prInside},
        {"D:\\Old", "C:\\Old", prApart},
    };
    for (const Row& r : rows)
        EXPECT_EQ(RelationOf(r.Path, r.Folder), r.Relation) << r.Path << " | " << r.Folder;
}

TEST(UpgradePlanTest, DirectoriesAreRefusedUnlessBothAreSeparateAbsoluteFolders)
{
    const std::set<std::string> existing = {"C:\\KOld", "C:\\KOld\\", "C:\\", "\\\\srv\\share\\old"};
    const auto exists = [&](const std::string& dir) { return existing.count(dir) > 0; };
    struct Row {
        const char* Source;
        const char* Dest;
        const char* Reason; // a part of the reason; empty when accepted
    };
    // Source and destination may be the same folder, but neither may lie inside the other. Some
    // rows also fix which reason is given first: C:\KOld lies inside C:\, yet the root is what
    // gets reported, and C:\KNew\old is not among the existing folders, yet its position inside
    // the new one is. C:KOld and \KNew depend on the current folder or drive, so they do not count
    // as absolute.
    const Row rows[] = {
        {"C:\\KOld", "C:\\KNew", ""},
        {"C:\\KOld\\", "C:\\KNew\\", ""},
        {"C:\\KOld", "C:\\KOld", ""},
        {"\\\\srv\\share\\old", "C:\\KNew", ""},
        {"", "", "must both be given"},
        {"C:\\KOld", "", "must both be given"},
        {"KOld", "C:\\KNew", "is not an absolute path"},
        {"C:\\KOld", "\\KNew", "is not an absolute path"},
        {"C:KOld", "C:\\KNew", "is not an absolute path"},
        {"C:\\", "C:\\KNew", "is the root of a drive"},
        {"C:\\KOld", "D:\\", "is the root of a drive"},
        {"\\\\srv\\share", "C:\\KNew", "is the root of a drive"},
        {"C:\\KOld", "C:\\KOld\\tomcat\\webapps\\new", "lies inside the previous one"},
        {"C:\\KOld", "c:\\kold\\pgsql\\", "lies inside the previous one"},
        {"C:\\KOld", "C:\\", "is the root of a drive"},
        {"C:\\KNew\\old", "C:\\KNew", "lies inside the new one"},
        {"C:\\KMissing", "C:\\KNew", "does not exist"},
    };
    for (const Row& r : rows) {
        const std::string reason = ReasonToRefuseDirectories(r.Source, r.Dest, exists);
        // Accepted rows need their own comparison: searching for an empty text succeeds in any
        // string, so a wrongly refused pair would pass the other branch.
        if (*r.Reason == '\0')
            EXPECT_EQ(reason, "") << r.Source << " | " << r.Dest;
        else
            EXPECT_NE(reason.find(r.Reason), std::string::npos) << r.Source << " | " << r.Dest << ": " << reason;
    }
}

// The trailer has to be a whole comment line, and what follows it may be comment marks, blank
// lines or a backslash meta-command. An SQL statement after it, or more text on the same line,
// means the dump does not count as complete.
TEST(UpgradePlanTest, OnlyACompletePostgresDumpCountsAsArrived)
{
    struct Row {
        const char* Case;
        std::string Tail;
        bool Complete;
    };
    const Row rows[] = {
        {"pg_dump's end", "INSERT INTO t VALUES (1);\n\n--\n-- PostgreSQL database dump complete\n--\n\n", true},
        {"CR LF", "COPY t;\r\n--\r\n-- PostgreSQL database dump complete\r\n--\r\n\r\n", true},
        {"newer pg_dump's closing meta-command",
         "--\n-- PostgreSQL database dump complete\n--\n\n\\unrestrict aBc123\n\n", true},
        {"cut before the trailer", "--\n-- PostgreSQL database dump\n--\nINSERT INTO t VALUES (1", false},
        {"statements after the trailer", "-- PostgreSQL database dump complete\n--\nDROP TABLE t;\n", false},
        {"trailer inside a value", "INSERT INTO t VALUES ('x-- PostgreSQL database dump complete\n');\n", false},
        {"trailer text with more after it", "--\n-- PostgreSQL database dump complete, almost\n", false},
        {"empty", "", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(EndsWithPostgresDumpTrailer(r.Tail), r.Complete) << r.Case;
}

// Builds an outcome in which each check required for that kind of database has passed and no step
// error is set. The tests below spoil one thing at a time in a copy of it.
TUpgradeOutcome AllPassed(bool postgres)
{
    TUpgradeOutcome outcome;
    outcome.IsPostgres = postgres;
    for (const std::string& name : RequiredChecks(postgres))
        outcome.Check(name, true, "ok");
    return outcome;
}

TEST(UpgradePlanTest, TheOldInstallationGoesOnlyWhenEveryRequiredCheckPassed)
{
    EXPECT_EQ(ReasonToKeepOldInstallation(AllPassed(true)), "");
    EXPECT_EQ(ReasonToKeepOldInstallation(AllPassed(false)), "");
    // For both kinds of database, each required check is first made to fail and then removed. The
    // two cases give different reasons, so a check that was never made cannot pass for one that
    // succeeded.
    for (const bool postgres : {true, false}) {
        for (const std::string& name : RequiredChecks(postgres)) {
            SCOPED_TRACE(name);
            TUpgradeOutcome failed = AllPassed(postgres);
            for (TGateCheck& check : failed.Checks)
                if (check.Name == name)
                    check = {name, false, "exit code 1"};
            EXPECT_EQ(ReasonToKeepOldInstallation(failed), "check failed: " + name + " (exit code 1)");

            TUpgradeOutcome missing = AllPassed(postgres);
            missing.Checks.erase(std::remove_if(missing.Checks.begin(), missing.Checks.end(),
                                                [&](const TGateCheck& c) { return c.Name == name; }),
                                 missing.Checks.end());
            EXPECT_EQ(ReasonToKeepOldInstallation(missing), "check not made: " + name);
        }
    }
    // A step error alone is enough to keep the old installation, even with all the checks passed.
    TUpgradeOutcome stopped = AllPassed(false);
    stopped.StepError = "update_scripts is missing";
    EXPECT_EQ(ReasonToKeepOldInstallation(stopped), "the upgrade stopped on an error: update_scripts is missing");
    // The checks were gathered for PostgreSQL but the outcome now claims MySQL, so they must not
    // satisfy the list required for MySQL.
    TUpgradeOutcome wrongKind = AllPassed(true);
    wrongKind.IsPostgres = false;
    EXPECT_NE(ReasonToKeepOldInstallation(wrongKind), "") << "a MySQL upgrade needs its conversion";
}

TEST(UpgradePlanTest, UninstallRunsTheRegisteredProgramSilentlyAndDeletesOnlyWhatWasArchived)
{
    const std::set<std::string> files = {"C:\\Kestrin\\unins000.exe", "C:\\old\\Uninstall Files\\unins000.exe",
                                         "C:\\old\\Uninstall.exe"};
    const auto exists = [&](const std::string& f) { return files.count(f) > 0; };
    struct Row {
        const char* Case;
        TUninstallFacts Facts;
        const char* Program;
        const char* Arguments;
        std::vector<std::string> Folders;
        std::vector<std::string> Kept;
    };
    const Row rows[] = {
        {"quoted, Inno's form",
         {"\"C:\\Kestrin\\unins000.exe\"", "C:\\Kestrin\\", "C:\\Kestrin", "C:\\KNew", true},
         "C:\\Kestrin\\unins000.exe",
         "/VERYSILENT",
         {"C:\\Kestrin\\mysql5", "C:\\Kestrin\\pgsql", "C:\\Kestrin\\tomcat\\webapps"},
         {}},
        {"quoted with arguments",
         {"\"C:\\Kestrin\\unins000.exe\" /LOG", "C:\\Kestrin", "C:\\Kestrin", "C:\\KNew", true},
         "C:\\Kestrin\\unins000.exe",
         "/LOG /VERYSILENT",
         {"C:\\Kestrin\\mysql5", "C:\\Kestrin\\pgsql", "C:\\Kestrin\\tomcat\\webapps"},
         {}},
        {"unquoted with a blank names the whole file, not C:\\old\\Uninstall.exe",
         {"C:\\old\\Uninstall Files\\unins000.exe", "C:\\old", "C:\\old", "C:\\KNew", true},
         "C:\\old\\Uninstall Files\\unins000.exe",
         "/VERYSILENT",
         {"C:\\old\\mysql5", "C:\\old\\pgsql", "C:\\old\\tomcat\\webapps"},
         {}},
        {"unquoted with arguments",
         {"C:\\Kestrin\\unins000.exe /SUPPRESSMSGBOXES", "C:\\Kestrin", "C:\\Kestrin", "C:\\KNew", true},
         "C:\\Kestrin\\unins000.exe",
         "/SUPPRESSMSGBOXES /VERYSILENT",
         {"C:\\Kestrin\\mysql5", "C:\\Kestrin\\pgsql", "C:\\Kestrin\\tomcat\\webapps"},
         {}},
        {"the same folder for old and new keeps nothing that holds the backup",
         {"\"C:\\Kestrin\\unins000.exe\"", "C:\\Kestrin", "C:\\Kestrin", "C:\\Kestrin\\tomcat\\webapps\\k", true},
         "C:\\Kestrin\\unins000.exe",
         "/VERYSILENT",
         {"C:\\Kestrin\\mysql5", "C:\\Kestrin\\pgsql"},
         {"C:\\Kestrin\\tomcat\\webapps"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Case);
        std::string why;
        const auto plan = PlanUninstall(r.Facts, exists, why);
        // Has to be fatal, since the lines below dereference the plan.
        ASSERT_TRUE(plan) << why;
        EXPECT_EQ(plan->Program, r.Program);
        EXPECT_EQ(plan->Arguments, r.Arguments);
        // The install location is passed on as registered, including the trailing backslash in the
        // first row.
        EXPECT_EQ(plan->WorkingFolder, r.Facts.InstallLocation);
        EXPECT_EQ(plan->Folders, r.Folders);
        EXPECT_EQ(plan->KeptFolders, r.Kept);
    }
}

TEST(UpgradePlanTest, NothingIsRunOrDeletedWithoutAUsableRegistrationOfTheArchivedFolder)
{
    // Just one program exists, so unins001.exe and the unquoted name with a blank find no file,
    // whichever way the text is divided.
    const auto exists = [](const std::string& f) { return f == "C:\\Kestrin\\unins000.exe"; };
    struct Row {
        TUninstallFacts Facts;
        const char* Why;
    };
    const Row rows[] = {
        {{"", "C:\\Kestrin", "C:\\Kestrin", "C:\\KNew", true}, "no uninstall string is registered"},
        {{"  ", "C:\\Kestrin", "C:\\Kestrin", "C:\\KNew", true}, "no uninstall string is registered"},
        {{"\"C:\\Kestrin\\unins000.exe\"", "", "C:\\Kestrin", "C:\\KNew", true}, "no install location is registered"},
        {{"\"C:\\Kestrin\\unins000.exe\"", "C:\\", "C:\\Kestrin", "C:\\KNew", false},
         "is not the previous installation directory"},
        {{"\"C:\\Kestrin\\unins001.exe\"", "C:\\Kestrin", "C:\\Kestrin", "C:\\KNew", true}, "does not exist"},
        {{"\"C:\\Kestrin\\unins000.exe", "C:\\Kestrin", "C:\\Kestrin", "C:\\KNew", true}, "no closing quote"},
        {{"C:\\Kestrin\\unins 000.exe", "C:\\Kestrin", "C:\\Kestrin", "C:\\KNew", true}, "does not exist"},
    };
    for (const Row& r : rows) {
        std::string why;
        EXPECT_FALSE(PlanUninstall(r.Facts, exists, why)) << r.Facts.UninstallString;
        EXPECT_NE(why.find(r.Why), std::string::npos) << why;
    }
}
} // namespace
