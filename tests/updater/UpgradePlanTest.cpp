#include "UpgradePlan.h"

#include <gtest/gtest.h>

namespace {
TEST(UpgradePlanTest, TheOldInstallationGoesOnlyWhenItsDataArrived)
{
    struct Row {
        const char* Case;
        TUpgradeOutcome Outcome;
        const char* Reason;
    };
    const Row rows[] = {
        {"postgres, archive and dump", {true, true, 1024, false, ""}, ""},
        {"postgres, empty dump", {true, true, 0, false, ""}, "the PostgreSQL dump full-backup.sql is missing or empty"},
        {"postgres, no dump", {true, true, -1, false, ""}, "the PostgreSQL dump full-backup.sql is missing or empty"},
        {"postgres, no archive", {true, false, 1024, false, ""}, "the old installation was not archived"},
        {"mysql, converted", {false, true, -1, true, ""}, ""},
        {"mysql, conversion failed", {false, true, -1, false, ""}, "the MySQL dump was not converted"},
        {"mysql, no archive", {false, false, -1, true, ""}, "the old installation was not archived"},
        {"an error no step caught", {false, true, -1, true, "update_scripts is missing"},
         "the upgrade stopped on an error: update_scripts is missing"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ReasonToKeepOldInstallation(r.Outcome), r.Reason) << r.Case;
}

TEST(UpgradePlanTest, UninstallRunsTheRegisteredCommandSilentlyAndDeletesBelowTheLocation)
{
    std::string why;
    const auto plan = PlanUninstall("\"C:\\Kestrin\\unins000.exe\"", "C:\\Kestrin\\", why);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->Command, "\"C:\\Kestrin\\unins000.exe\" /VERYSILENT");
    EXPECT_EQ(plan->WorkingFolder, "C:\\Kestrin\\");
    const std::vector<std::string> folders = {"C:\\Kestrin\\/mysql5", "C:\\Kestrin\\/pgsql",
                                              "C:\\Kestrin\\/tomcat/webapps"};
    EXPECT_EQ(plan->Folders, folders);
}

TEST(UpgradePlanTest, MissingRegistrationRunsAndDeletesNothing)
{
    struct Row {
        const char* Uninstall;
        const char* Location;
        const char* Why;
    };
    const Row rows[] = {
        {"", "C:\\Kestrin", "no uninstall string is registered"},
        {"  ", "C:\\Kestrin", "no uninstall string is registered"},
        {"\"C:\\Kestrin\\unins000.exe\"", "", "no install location is registered"},
        {"", "", "no uninstall string is registered"},
    };
    for (const Row& r : rows) {
        std::string why;
        EXPECT_FALSE(PlanUninstall(r.Uninstall, r.Location, why)) << r.Uninstall << "|" << r.Location;
        EXPECT_EQ(why, r.Why);
    }
}
} // namespace
