/*
 * These tests run the whole backup step over two temporary installations and check what it logs,
 * what it leaves on disk and what it packs. TBackupRun holds the old and the new folder, passes
 * the step a fixed clock and collects its log lines. A test fills the folders first, calls Run,
 * then compares the log line by line and reads files and archive back. The log shows the order of
 * the step: older copies are deleted, loose files and maps are copied, and then the archive is
 * dealt with.
 */
#include "BackupUnit.h"

#include "BackupTestTree.h"

#include <gtest/gtest.h>

namespace {
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Pairs the path inside the web application with the name in the backup folder, where the copies
// lie flat without WEB-INF or META-INF. The rows are in the order in which the step is expected to
// log them.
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
    // Two separate folders, each removed when the run goes out of scope. Paths taken from them,
    // such as a result's Archive, lead nowhere after that.
    TTestFolder Old, New;
    std::string WebApp = "kestrin";
    Lines Log;
    // Fixed, so that the archive's name is known in advance and a second Run in the same test
    // meets the archive of the first.
    std::tm Clock = LocalTime(2016, 3, 7, 14, 5, 9);

    std::string WebAppFile(const std::string& relative) const { return "tomcat/webapps/" + WebApp + "/" + relative; }
    // Log is appended to and never emptied here, so a test that runs twice and checks the log has
    // to clear it in between.
    TBackupResult Run(const std::string& destDir)
    {
        return BackupOldKestrinFiles(
            {Old.Utf8(), destDir, WebApp}, [this](const std::string& line) { Log.push_back(line); },
            [this] { return Clock; });
    }
    TBackupResult Run() { return Run(New.Utf8()); }
};

TEST(BackupUnitTest, NamesTheArchiveByTheLocalTime)
{
    struct Row {
        std::tm Time;
        const char* Name;
    };
    // The time is written with dots because Windows allows no colon in a file name. The rows with
    // ones and zeros show that each part is padded to a fixed width, which makes the names sort by
    // time.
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
    // Every file gets both a new source and an older copy, so that each one yields a "Delete" and
    // a "Backing up" line. The different contents tell afterwards which of the two is in place.
    for (const auto& file : LooseFiles) {
        run.Old.Write(run.WebAppFile(file[0]), std::string("new ") + file[1]);
        run.New.Write(std::string("backup/") + file[1], "older copy");
    }
    run.Old.Write(run.WebAppFile("images/maps/floor1.png"), "map 1");
    run.Old.Write(run.WebAppFile("images/maps/wing/floor2.png"), "map 2");
    run.New.Write("backup/maps/gone.png", "older map");

    run.Run();

    // All six deletions come before the first copy. Removing the older maps folder is not logged,
    // although gone.png must have disappeared with it.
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

    // Each line depends on a file that is there: ua.txt has no older copy and so no "Delete" line,
    // info.rtf has no source and so no "Backing up" line.
    EXPECT_EQ(run.Log, (Lines{"Delete info.rtf from backup folder", "Backing up ua.txt to backup folder"}));
    EXPECT_FALSE(fs::exists(run.New.At("backup/info.rtf")));
    // The older maps go even when the old installation has none to put in their place, so the
    // backup folder never mixes maps of two runs.
    EXPECT_FALSE(fs::exists(run.New.At("backup/maps")));
}

TEST(BackupUnitTest, ACopyThatFailsIsLoggedAsFailedAndTheStepGoesOn)
{
    TBackupRun run;
    run.Old.Write(run.WebAppFile("ua.txt"), "ua");
    run.Old.Write(run.WebAppFile("info.rtf"), "info");
    // A folder where the copy should go: no file to delete, and no copy can replace it.
    run.New.Write("backup/ua.txt/keep.txt", "in the way");

    const TBackupResult result = run.Run();

    ASSERT_EQ(run.Log.size(), 3u);
    EXPECT_EQ(run.Log[0], "Backing up ua.txt to backup folder");
    // rfind with position 0 tests for a prefix. The rest of the line is the reason for the failure
    // and is left open, as its wording may differ between systems.
    EXPECT_EQ(run.Log[1].rfind("Could not back up ua.txt: ", 0), 0u) << run.Log[1];
    EXPECT_EQ(run.Log[2], "Backing up info.rtf to backup folder");
    EXPECT_EQ(result.FailedCopies, Lines{"ua.txt"});
    // info.rtf comes after ua.txt in the table, so its copy proves that the failure did not end
    // the step.
    EXPECT_EQ(run.New.Read("backup/info.rtf"), "info");
    EXPECT_EQ(run.New.Read("backup/ua.txt/keep.txt"), "in the way");
}

TEST(BackupUnitTest, TakesTheFilesFromTheNamedWebApplication)
{
    TBackupRun run;
    run.WebApp = "server";
    // A decoy in the default web application: were the name ignored, this text would end up in the
    // backup folder.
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

    // "new root" does not exist yet, so the step has to create the destination along with its
    // backup folder.
    const TBackupResult result = run.Run(run.New.At("new root").u8string());

    EXPECT_EQ(result.Archive, run.New.At("new root/backup/2016-03-07 14.05.09.zip"));
    // Files come first, then folders, as in the listing. The old installation's own backup folder,
    // with earlier.zip in it, is missing.
    EXPECT_EQ(EntryNames(ReadArchive(result.Archive)),
              (Lines{"\\bin\\start.bat", "\\tomcat\\webapps\\kestrin\\ua.txt", "\\bin\\", "\\tomcat\\",
                     "\\tomcat\\webapps\\", "\\tomcat\\webapps\\kestrin\\"}));
    EXPECT_TRUE(result.ArchiveVerified()) << result.VerifyError;
    // Two files and four folders make 6 entries; "ua" and "start" make 2 + 5 = 7 bytes, folders
    // adding none.
    EXPECT_EQ(result.Entries, 6u);
    EXPECT_EQ(result.Bytes, 7u);
    EXPECT_TRUE(result.FailedCopies.empty());
}

TEST(BackupUnitTest, WithTheNewRootEqualToTheOldItsBackupFolderIsNotPacked)
{
    TBackupRun run;
    run.Old.Write(run.WebAppFile("ua.txt"), "ua");
    run.Old.Write("backup/Updater.log", "this run's log");

    // Here the loose copies and the archive are written below the very folder being packed.
    // Without the exclusion the archive would take in those copies and the log, and could meet
    // itself.
    const fs::path archive = run.Run(run.Old.Utf8()).Archive;

    EXPECT_EQ(run.Old.Read("backup/ua.txt"), "ua");
    EXPECT_EQ(EntryNames(ReadArchive(archive)), (Lines{"\\tomcat\\webapps\\kestrin\\ua.txt", "\\tomcat\\",
                                                       "\\tomcat\\webapps\\", "\\tomcat\\webapps\\kestrin\\"}));
}

TEST(BackupUnitTest, ASecondRunInTheSameSecondAddsToTheArchive)
{
    TBackupRun run;
    run.Old.Write(run.WebAppFile("ua.txt"), "first");
    const fs::path archive = run.Run().Archive;
    // The same path with other contents: the second run has to replace this entry and not add
    // another of the same name.
    run.Old.Write(run.WebAppFile("ua.txt"), "second");
    run.Old.Write("bin/start.bat", "start");

    const TBackupResult second = run.Run();
    EXPECT_EQ(second.Archive, archive);
    EXPECT_TRUE(second.ArchiveVerified()) << second.VerifyError;
    EXPECT_EQ(second.Entries, 6u) << "the earlier entries count too";

    const std::vector<TArchiveEntry> entries = ReadArchive(archive);
    // The four earlier entries keep their places and the two new ones follow, so files and folders
    // are no longer apart: "\bin\start.bat" comes after the folders of the first run.
    EXPECT_EQ(EntryNames(entries), (Lines{"\\tomcat\\webapps\\kestrin\\ua.txt", "\\tomcat\\", "\\tomcat\\webapps\\",
                                          "\\tomcat\\webapps\\kestrin\\", "\\bin\\start.bat", "\\bin\\"}));
    EXPECT_EQ(entries.at(0).Data, "second");
}

TEST(BackupUnitTest, ADamagedArchiveOfTheSameNameIsKeptAsideAndANewOneWritten)
{
    TBackupRun run;
    run.Old.Write(run.WebAppFile("ua.txt"), "first");
    const fs::path archive = run.Run().Archive;
    // Changes the name in the first local header only, so that it no longer agrees with the
    // central directory.
    const std::string damaged = DamageFirstLocalHeader(run.New.Read("backup/2016-03-07 14.05.09.zip"));
    run.New.Write("backup/2016-03-07 14.05.09.zip", damaged);
    run.Old.Write(run.WebAppFile("ua.txt"), "second");
    // Drops the first run's lines, so that the log below shows the second run alone.
    run.Log.clear();

    const TBackupResult result = run.Run();

    // The "Delete" line comes from the copy that the first run left. The damaged archive is
    // reported after the loose files, when the step gets to packing.
    EXPECT_EQ(run.Log, (Lines{"Delete ua.txt from backup folder", "Backing up ua.txt to backup folder",
                              "The archive 2016-03-07 14.05.09.zip was damaged and is kept as "
                              "2016-03-07 14.05.09.damaged-1.zip"}));
    // Comparing all the bytes shows that the damaged archive was moved aside as it was, neither
    // mended nor added to.
    EXPECT_EQ(run.New.Read("backup/2016-03-07 14.05.09.damaged-1.zip"), damaged);
    EXPECT_TRUE(result.ArchiveVerified()) << result.VerifyError;
    const std::vector<TArchiveEntry> entries = ReadArchive(archive);
    // One file and its three parent folders: the new archive starts empty and takes over nothing
    // from the damaged one.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].Data, "second");
}

// Every destructive or copying part of the step meets a link to data outside both installations.
TEST(BackupUnitTest, FollowsNoLinkWhenDeletingCopyingOrPacking)
{
    TBackupRun run;
    TTestFolder outside;
    // One target for each link made below. The contents are compared again after the run, so a
    // write or a deletion through a link shows up.
    const std::pair<const char*, const char*> outsideFiles[] = {
        {"maps/secret.png", "a map elsewhere"}, {"ua.txt", "ua elsewhere"},
        {"older/info.rtf", "info elsewhere"},   {"older maps/kept.png", "older map elsewhere"},
        {"data/base/16384", "rows elsewhere"},
    };
    for (const auto& [path, bytes] : outsideFiles)
        outside.Write(path, bytes);
    run.Old.Write(run.WebAppFile("info.rtf"), "info");
    run.Old.Write("pgsql/data/PG_VERSION", "9");
    run.New.MakeFolder("backup");
    if (!run.Old.Link(run.WebAppFile("ua.txt"), outside.At("ua.txt")))
        GTEST_SKIP() << "no symbolic link can be made here";
    ASSERT_TRUE(run.Old.Link(run.WebAppFile("images/maps"), outside.At("maps")));
    ASSERT_TRUE(run.Old.Link("pgsql/data/base", outside.At("data/base")));
    // The older copy is itself a link. If it were not removed first, copying info.rtf could write
    // through it into the file outside.
    ASSERT_TRUE(run.New.Link("backup/info.rtf", outside.At("older/info.rtf")));
    ASSERT_TRUE(run.New.Link("backup/maps", outside.At("older maps")));

    const TBackupResult result = run.Run();

    // The removal of the backup/maps link is not logged, just as for a real maps folder. The links
    // found while listing come last, in the order of their paths.
    EXPECT_EQ(run.Log, (Lines{
                           "Delete info.rtf from backup folder",
                           "Backing up ua.txt to backup folder",
                           "Could not back up ua.txt: it is a link, which is not followed",
                           "Backing up info.rtf to backup folder",
                           "Backing up map backgrounds to backup folder",
                           "Could not back up map backgrounds: the folder is a link, which is not followed",
                           "Not packed: \\pgsql\\data\\base is a link, which is not followed",
                           "Not packed: \\tomcat\\webapps\\kestrin\\images\\maps is a link, which is not followed",
                           "Not packed: \\tomcat\\webapps\\kestrin\\ua.txt is a link, which is not followed",
                       }));
    for (const auto& [path, bytes] : outsideFiles)
        EXPECT_EQ(outside.Read(path), bytes) << path;
    // The maps are recorded as "maps", while the log calls them "map backgrounds".
    EXPECT_EQ(result.FailedCopies, (Lines{"ua.txt", "maps"}));
    EXPECT_FALSE(fs::is_symlink(run.New.At("backup/info.rtf")));
    EXPECT_EQ(run.New.Read("backup/info.rtf"), "info");
    // symlink_status asks about the link itself, so this also fails if a link is left whose target
    // is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(run.New.At("backup/maps"))));
    EXPECT_TRUE(result.ArchiveVerified()) << result.VerifyError;
    // The real folder "images" is packed while the link "maps" inside it is not, so a link costs
    // only its own entry.
    EXPECT_EQ(EntryNames(ReadArchive(result.Archive)),
              (Lines{"\\pgsql\\data\\PG_VERSION", "\\tomcat\\webapps\\kestrin\\info.rtf", "\\pgsql\\",
                     "\\pgsql\\data\\", "\\tomcat\\", "\\tomcat\\webapps\\", "\\tomcat\\webapps\\kestrin\\",
                     "\\tomcat\\webapps\\kestrin\\images\\"}));
}

TEST(BackupUnitTest, WithoutTheOldInstallationNoArchiveIsMade)
{
    TBackupRun run;
    const std::string missing = run.Old.At("gone").u8string();

    // No clock is passed, and none matters here: without an old installation there is no archive
    // to name.
    const TBackupResult result =
        BackupOldKestrinFiles({missing, run.New.Utf8(), "kestrin"}, [&](auto& line) { run.Log.push_back(line); });

    EXPECT_TRUE(result.Archive.empty());
    EXPECT_FALSE(result.ArchiveVerified());
    EXPECT_TRUE(run.Log.empty());
    // The backup folder itself is still created, but stays empty: neither a loose copy nor a
    // half-written archive may remain.
    EXPECT_TRUE(fs::is_empty(run.New.At("backup")));
}

} // namespace
