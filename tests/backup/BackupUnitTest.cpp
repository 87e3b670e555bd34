#include "BackupUnit.h"

#include "BackupTestTree.h"

#include <gtest/gtest.h>

namespace {
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const char* const LooseFiles[][2] = {
    {"WEB-INF/servers.properties", "servers.properties"},
    {"WEB-INF/messages.properties", "messages.properties"},
    {"ua.txt", "ua.txt"},
    {"info.rtf", "info.rtf"},
    {"WEB-INF/ipfilter.properties", "ipfilter.properties"},
    {"META-INF/context.xml", "context.xml"},
};

// An old installation, a new one, and a step run over them that records its log lines.
struct TBackupRun {
    TTestFolder Old, New;
    std::string WebApp = "kestrin";
    Lines Log;
    std::tm Clock = LocalTime(2016, 3, 7, 14, 5, 9);

    std::string WebAppFile(const std::string& relative) const { return "tomcat/webapps/" + WebApp + "/" + relative; }
    fs::path Run(const std::string& destDir)
    {
        return BackupOldKestrinFiles(
            {Old.Utf8(), destDir, WebApp}, [this](const std::string& line) { Log.push_back(line); },
            [this] { return Clock; });
    }
    fs::path Run() { return Run(New.Utf8()); }
};

TEST(BackupUnitTest, NamesTheArchiveByTheLocalTime)
{
    struct Row {
        std::tm Time;
        const char* Name;
    };
    const Row rows[] = {
        {LocalTime(2016, 3, 7, 14, 5, 9), "2016-03-07 14.05.09.zip"},
        {LocalTime(2000, 1, 1, 0, 0, 0), "2000-01-01 00.00.00.zip"},
        {LocalTime(2026, 12, 31, 23, 59, 59), "2026-12-31 23.59.59.zip"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(BackupArchiveName(r.Time), r.Name);
}

TEST(BackupUnitTest, ReplacesTheLooseCopiesInTableOrderLoggingEachStep)
{
    TBackupRun run;
    for (const auto& file : LooseFiles) {
        run.Old.Write(run.WebAppFile(file[0]), std::string("new ") + file[1]);
        run.New.Write(std::string("backup/") + file[1], "older copy");
    }
    run.Old.Write(run.WebAppFile("images/maps/floor1.png"), "map 1");
    run.Old.Write(run.WebAppFile("images/maps/wing/floor2.png"), "map 2");
    run.New.Write("backup/maps/gone.png", "older map");

    run.Run();

    EXPECT_EQ(run.Log, (Lines{
                           "Delete servers.properties from backup folder",
                           "Delete messages.properties from backup folder",
                           "Delete ua.txt from backup folder",
                           "Delete info.rtf from backup folder",
                           "Delete ipfilter.properties from backup folder",
                           "Delete context.xml from backup folder",
                           "Backing up servers.properties to backup folder",
                           "Backing up messages.properties to backup folder",
                           "Backing up ua.txt to backup folder",
                           "Backing up info.rtf to backup folder",
                           "Backing up ipfilter.properties to backup folder",
                           "Backing up context.xml to backup folder",
                           "Backing up map backgrounds to backup folder",
                       }));
    for (const auto& file : LooseFiles)
        EXPECT_EQ(run.New.Read(std::string("backup/") + file[1]), std::string("new ") + file[1]);
    EXPECT_EQ(run.New.Read("backup/maps/floor1.png"), "map 1");
    EXPECT_EQ(run.New.Read("backup/maps/wing/floor2.png"), "map 2");
    EXPECT_FALSE(fs::exists(run.New.At("backup/maps/gone.png")));
}

TEST(BackupUnitTest, AMissingSourceDropsTheOlderCopyAndLogsNoCopy)
{
    TBackupRun run;
    run.Old.Write(run.WebAppFile("ua.txt"), "ua");
    run.New.Write("backup/info.rtf", "older info");
    run.New.Write("backup/maps/gone.png", "older map");

    run.Run();

    EXPECT_EQ(run.Log, (Lines{"Delete info.rtf from backup folder", "Backing up ua.txt to backup folder"}));
    EXPECT_FALSE(fs::exists(run.New.At("backup/info.rtf")));
    EXPECT_FALSE(fs::exists(run.New.At("backup/maps")));
}

TEST(BackupUnitTest, ACopyThatFailsIsLoggedAsFailedAndTheStepGoesOn)
{
    TBackupRun run;
    run.Old.Write(run.WebAppFile("ua.txt"), "ua");
    run.Old.Write(run.WebAppFile("info.rtf"), "info");
    // A folder where the copy should go: no file to delete, and no copy can replace it.
    run.New.Write("backup/ua.txt/keep.txt", "in the way");

    run.Run();

    ASSERT_EQ(run.Log.size(), 3u);
    EXPECT_EQ(run.Log[0], "Backing up ua.txt to backup folder");
    EXPECT_EQ(run.Log[1].rfind("Could not back up ua.txt: ", 0), 0u) << run.Log[1];
    EXPECT_EQ(run.Log[2], "Backing up info.rtf to backup folder");
    EXPECT_EQ(run.New.Read("backup/info.rtf"), "info");
    EXPECT_EQ(run.New.Read("backup/ua.txt/keep.txt"), "in the way");
}

TEST(BackupUnitTest, TakesTheFilesFromTheNamedWebApplication)
{
    TBackupRun run;
    run.WebApp = "server";
    run.Old.Write("tomcat/webapps/kestrin/ua.txt", "not this one");
    run.Old.Write(run.WebAppFile("ua.txt"), "Brindle Post");

    run.Run();

    EXPECT_EQ(run.Log, (Lines{"Backing up ua.txt to backup folder"}));
    EXPECT_EQ(run.New.Read("backup/ua.txt"), "Brindle Post");
}

TEST(BackupUnitTest, PacksTheOldInstallationIntoTheDatedArchive)
{
    TBackupRun run;
    run.Old.Write(run.WebAppFile("ua.txt"), "ua");
    run.Old.Write("bin/start.bat", "start");
    run.Old.Write("backup/earlier.zip", "not packed");

    const fs::path archive = run.Run(run.New.At("new root").u8string());

    EXPECT_EQ(archive, run.New.At("new root/backup/2016-03-07 14.05.09.zip"));
    EXPECT_EQ(EntryNames(ReadArchive(archive)),
              (Lines{"\\bin\\start.bat", "\\tomcat\\webapps\\kestrin\\ua.txt", "\\bin\\", "\\tomcat\\",
                     "\\tomcat\\webapps\\", "\\tomcat\\webapps\\kestrin\\"}));
}

TEST(BackupUnitTest, WithTheNewRootEqualToTheOldItsBackupFolderIsNotPacked)
{
    TBackupRun run;
    run.Old.Write(run.WebAppFile("ua.txt"), "ua");
    run.Old.Write("backup/Updater.log", "this run's log");

    const fs::path archive = run.Run(run.Old.Utf8());

    EXPECT_EQ(run.Old.Read("backup/ua.txt"), "ua");
    EXPECT_EQ(EntryNames(ReadArchive(archive)), (Lines{"\\tomcat\\webapps\\kestrin\\ua.txt", "\\tomcat\\",
                                                       "\\tomcat\\webapps\\", "\\tomcat\\webapps\\kestrin\\"}));
}

TEST(BackupUnitTest, ASecondRunInTheSameSecondAddsToTheArchive)
{
    TBackupRun run;
    run.Old.Write(run.WebAppFile("ua.txt"), "first");
    const fs::path archive = run.Run();
    run.Old.Write(run.WebAppFile("ua.txt"), "second");
    run.Old.Write("bin/start.bat", "start");

    EXPECT_EQ(run.Run(), archive);

    const std::vector<TArchiveEntry> entries = ReadArchive(archive);
    EXPECT_EQ(EntryNames(entries), (Lines{"\\tomcat\\webapps\\kestrin\\ua.txt", "\\tomcat\\", "\\tomcat\\webapps\\",
                                          "\\tomcat\\webapps\\kestrin\\", "\\bin\\start.bat", "\\bin\\"}));
    EXPECT_EQ(entries.at(0).Data, "second");
}

TEST(BackupUnitTest, WithoutTheOldInstallationNoArchiveIsMade)
{
    TBackupRun run;
    const std::string missing = run.Old.At("gone").u8string();

    const fs::path archive =
        BackupOldKestrinFiles({missing, run.New.Utf8(), "kestrin"}, [&](auto& line) { run.Log.push_back(line); });

    EXPECT_TRUE(archive.empty());
    EXPECT_TRUE(run.Log.empty());
    EXPECT_TRUE(fs::is_empty(run.New.At("backup")));
}

} // namespace
