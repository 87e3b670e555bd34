/*
 * These tests check how an installation folder is turned into the files, folders and links that a
 * backup packs. The first three feed tables of paths to the string helpers for exclusion, joining
 * and naming. The rest build a real tree in a TTestFolder, pass its UTF-8 path to
 * ListBackupEntries and compare what comes back. Names are compared as ordered lists, so a change
 * in sort order fails here just as a lost entry does.
 */
#include "BackupListing.h"

#include "BackupTestTree.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
using Names = std::vector<std::string>;

// Keeps the listing's order, so that the comparisons below check the order as well as the names.
Names NamesOf(const std::vector<TBackupEntry>& entries)
{
    Names names;
    for (const TBackupEntry& e : entries)
        names.push_back(e.Name);
    return names;
}

TEST(BackupListingTest, ExcludesByCaseInsensitivePrefixOfTheBackupFolder)
{
    struct Row {
        const char* Path;
        const char* SourceDir;
        bool Excluded;
    };
    // The rows with "Ärger" and "ärger" need case folding beyond ASCII, and "Örger" shows that
    // different accented letters stay different.
    const TCp1252Text text;
    // Worked through: "C:\old" gives the prefix "C:\old\backup". "C:\old\backu" is one character
    // short of it and stays, while "C:\old\backup2" begins with it and goes.
    // "C:\old\tomcat\backup" stays because the prefix is matched from the start of the path, not
    // at each folder.
    const Row rows[] = {
        {"C:\\old\\backup", "C:\\old", true},
        {"C:\\old\\backup\\logs", "C:\\old", true},
        {"C:\\old\\Backup", "C:\\old", true},
        {"C:\\old\\BACKUP\\x", "C:\\old", true},
        // A plain prefix test: neighbours whose names begin the same go too.
        {"C:\\old\\backup2", "C:\\old", true},
        {"C:\\old\\backups old", "C:\\old", true},
        {"C:\\old\\backu", "C:\\old", false},
        {"C:\\old", "C:\\old", false},
        {"C:\\old\\", "C:\\old", false},
        {"C:\\old\\tomcat\\backup", "C:\\old", false},
        {"C:\\old\\my backup", "C:\\old", false},
        {"C:\\oldbackup", "C:\\old", false},
        {"C:\\OLD\\backup", "C:\\old", true},
        {"C:\\old\\backup", "C:\\old\\", true},
        {"C:\\Ärger\\BACKUP\\x", "C:\\ärger", true},
        {"C:\\Ärger\\backup", "C:\\Örger", false},
        {"/srv/old\\backup", "/srv/old", true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(IsBackupExcluded(r.Path, BackupExcludeOf(r.SourceDir), text), r.Excluded)
            << r.Path << " below " << r.SourceDir;
}

TEST(BackupListingTest, JoinsBackupToTheSourceFolderOnce)
{
    // A source that already ends in a separator of either kind must not get a second one, or the
    // prefix would match no real path.
    EXPECT_EQ(BackupExcludeOf("C:\\old"), "C:\\old\\backup");
    EXPECT_EQ(BackupExcludeOf("C:\\old\\"), "C:\\old\\backup");
    EXPECT_EQ(BackupExcludeOf("/srv/old/"), "/srv/old/backup");
}

TEST(BackupListingTest, NamesEntriesByTheirPathBelowTheSourceFolderWithBackslashes)
{
    struct Row {
        const char* SourceDir;
        Names Components;
        bool Folder;
        const char* Name;
    };
    // The entry name depends on how SourceDir is written: the same file is
    // "\tomcat\conf\server.xml" below "C:\old" but has no leading backslash below "C:\old\". The
    // closing backslash is what marks a folder.
    const Row rows[] = {
        {"C:\\old", {"tomcat", "conf", "server.xml"}, false, "\\tomcat\\conf\\server.xml"},
        {"C:\\old", {"tomcat", "conf"}, true, "\\tomcat\\conf\\"},
        {"C:\\old", {"ua.txt"}, false, "\\ua.txt"},
        {"/srv/old", {"bin", "run.bat"}, false, "\\bin\\run.bat"},
        // The name is the full path less SourceDir, so a trailing separator takes the first backslash.
        {"C:\\old\\", {"tomcat", "conf", "server.xml"}, false, "tomcat\\conf\\server.xml"},
        {"C:\\old\\", {"tomcat"}, true, "tomcat\\"},
        {"C:\\old", {"Ärger", "übel.txt"}, false, "\\Ärger\\übel.txt"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(BackupEntryName(r.SourceDir, r.Components, r.Folder), r.Name);
}

TEST(BackupListingTest, ListsFilesThenFoldersDepthFirstByNameLeavingOutTheBackupFolder)
{
    // The names are picked to lie close to the excluded folder: a file that begins like it, a
    // folder "Backup2" that shares its prefix in another case, and a "backup" one level down.
    TTestFolder tree;
    tree.Write("tomcat/conf/server.xml", "<Server/>");
    tree.Write("tomcat/bin/catalina.bat", "rem");
    tree.Write("tomcat/webapps/kestrin/ua.txt", "ua");
    tree.Write("bin/start.bat", "start");
    tree.Write("a.txt", "a");
    tree.Write("backup.txt", "a file, not the folder");
    tree.Write("backup/Updater.log", "log");
    tree.Write("backup/maps/m.png", "png");
    tree.Write("Backup2/old.zip", "zip");
    tree.Write("tomcat/backup/kept.txt", "not at the top");
    tree.Write("Ärger/übel.txt", "ü");
    tree.MakeFolder("empty");
    tree.MakeFolder("tomcat/logs");

    const TBackupListing listing = ListBackupEntries(tree.Utf8());

    const Names files = NamesOf(listing.Files), folders = NamesOf(listing.Folders);
    // "\backup.txt" is listed although its path begins with the excluded prefix, so the prefix
    // must be applied to folders and not to files at the top.
    EXPECT_EQ(files, (Names{"\\a.txt", "\\backup.txt", "\\bin\\start.bat", "\\tomcat\\backup\\kept.txt",
                            "\\tomcat\\bin\\catalina.bat", "\\tomcat\\conf\\server.xml",
                            "\\tomcat\\webapps\\kestrin\\ua.txt", "\\Ärger\\übel.txt"}));
    // A parent comes before its children, and folders without files, such as "\empty\" and
    // "\tomcat\logs\", have entries of their own, since no file name would bring them back.
    EXPECT_EQ(folders,
              (Names{"\\bin\\", "\\empty\\", "\\tomcat\\", "\\tomcat\\backup\\", "\\tomcat\\bin\\", "\\tomcat\\conf\\",
                     "\\tomcat\\logs\\", "\\tomcat\\webapps\\", "\\tomcat\\webapps\\kestrin\\", "\\Ärger\\"}));
}

#ifndef _WIN32
// Outside Windows a name may hold a backslash, which the entry name could not tell from a
// separator: such a file would be read from, or replaced by, another path when unpacked.
TEST(BackupListingTest, RefusesANameWithABackslash)
{
    TTestFolder tree;
    // This makes a single file called "conf\server.xml" inside tomcat. Its entry name would be
    // "\tomcat\conf\server.xml", the same as that of a real server.xml in a conf folder.
    tree.Write("tomcat/conf\\server.xml", "<Server/>");
    try {
        ListBackupEntries(tree.Utf8());
        ADD_FAILURE() << "no error raised";
    } catch (const EBackupError& e) {
        // The message has to carry the offending name, so that the file can be found and renamed.
        EXPECT_NE(std::string(e.what()).find("conf\\server.xml"), std::string::npos) << e.what();
    }
}
#endif

TEST(BackupListingTest, RecordsWhereEachFileIsWithItsSizeAndTime)
{
    TTestFolder tree;
    const std::time_t time = LocalSeconds(2016, 3, 7, 14, 5, 9);
    tree.Write("tomcat/conf/server.xml", "<Server/>", time);

    const TBackupListing listing = ListBackupEntries(tree.Utf8());

    // An ASSERT, because the lines below index Files[0].
    ASSERT_EQ(listing.Files.size(), 1u);
    // Goes the way back: the entry name joined to the listing's Root has to lead to the file on
    // disk, even though the name uses backslashes on every platform.
    EXPECT_EQ(std::filesystem::u8path(PathText(NativeEntryPath(listing.Root, listing.Files[0].Name))),
              tree.At("tomcat/conf/server.xml"));
    EXPECT_EQ(listing.Files[0].Size, 9u);
    EXPECT_EQ(listing.Files[0].ModTime, time);
}

// Deeper than the 259 characters that std::filesystem reaches on Windows, where it lists the
// current folder instead of such a folder, without an error.
TEST(BackupListingTest, ListsATreeDeeperThanTheOldPathLimitWhole)
{
    TTestFolder tree;
    // Each of the six levels adds 56 characters, so the relative path alone comes to 6 + 6 * 56 =
    // 342.
    std::string deep = "tomcat";
    for (int level = 0; level < 6; ++level)
        deep += "/folder " + std::to_string(level) + " with a name long enough to pass the limit soon";
    tree.Write(deep + "/deepest.txt", "at the bottom");
    tree.Write(deep + "/Ärger.txt", "ü");
    tree.MakeFolder(deep + "/empty");
    // Guards the test itself: with shorter folder names it would still pass, but without reaching
    // the depth it is about.
    ASSERT_GT(tree.At(deep + "/deepest.txt").native().size(), 300u);

    const TBackupListing listing = ListBackupEntries(tree.Utf8());

    const Names files = NamesOf(listing.Files), folders = NamesOf(listing.Folders);
    std::string name = "\\" + deep;
    std::replace(name.begin(), name.end(), '/', '\\');
    EXPECT_EQ(files, (Names{name + "\\deepest.txt", name + "\\Ärger.txt"}));
    // Eight are "tomcat", the six numbered levels and "empty" at the bottom.
    ASSERT_EQ(folders.size(), 8u);
    EXPECT_EQ(folders.back(), name + "\\empty\\");
    EXPECT_EQ(listing.Files.at(0).Size, 13u);
}

// A link is neither packed nor followed, to a folder or to a file, inside the tree or out of
// it; it is named, so that the step can say what it left out.
TEST(BackupListingTest, ListsLinksApartAndFollowsNone)
{
    // The second folder stands for data outside the installation. The links cover a folder and a
    // file out there, a file inside the tree, and the tree's own root.
    TTestFolder tree, outside;
    outside.Write("data/base/16384", "rows");
    outside.Write("note.txt", "outside");
    tree.Write("pgsql/data/PG_VERSION", "9");
    tree.Write("tomcat/conf/server.xml", "<Server/>");
    // tests/win/files_test.cpp makes a link under Wine, where this cannot.
    if (!tree.Link("pgsql/data/base", outside.At("data/base")))
        GTEST_SKIP() << "no symbolic link can be made here";
    // A link to its own ancestor: a listing that followed it would come round to tomcat/up again
    // and again.
    ASSERT_TRUE(tree.Link("tomcat/up", tree.Path()));
    ASSERT_TRUE(tree.Link("tomcat/conf/note.txt", outside.At("note.txt")));
    ASSERT_TRUE(tree.Link("tomcat/conf/server-link.xml", tree.At("tomcat/conf/server.xml")));
    ASSERT_TRUE(tree.Link("backup", outside.Path()));

    const TBackupListing listing = ListBackupEntries(tree.Utf8());

    const Names files = NamesOf(listing.Files), folders = NamesOf(listing.Folders);
    EXPECT_EQ(files, (Names{"\\pgsql\\data\\PG_VERSION", "\\tomcat\\conf\\server.xml"}));
    EXPECT_EQ(folders, (Names{"\\pgsql\\", "\\pgsql\\data\\", "\\tomcat\\", "\\tomcat\\conf\\"}));
    EXPECT_EQ(listing.Links, (Names{"\\pgsql\\data\\base", "\\tomcat\\conf\\note.txt",
                                    "\\tomcat\\conf\\server-link.xml", "\\tomcat\\up"}))
        << "the backup folder, a link or not, is left out unnamed";
}

TEST(BackupListingTest, AFolderThatCannotBeListedIsAnErrorNamingIt)
{
    TTestFolder tree;
    // Only the path is formed; the folder is never created. An empty listing instead of an error
    // would look just like an empty installation.
    const std::string missing = tree.At("gone").u8string();
    try {
        ListBackupEntries(missing);
        FAIL() << "listed a folder that does not exist";
    } catch (const EBackupError& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
}
} // namespace
