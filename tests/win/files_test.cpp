/*
 * Tests listing, deleting and copying folders, and the backup step built on such work, against
 * real files on disk. Each test that needs files builds a tree in its own TTempFolder, runs the
 * function under test and then looks at the disk as well as at the returned value. Two conditions
 * return throughout: paths longer than the old Windows limit, built by DeepFolders and
 * WriteDeepFile, and links to folders, whose targets must stay untouched. A test with a link is
 * skipped where none can be made, and declares the link after the folder so that the link is
 * removed first.
 */
#include "BackupArchive.h"
#include "BackupArchiveCheck.h"
#include "BackupUnit.h"
#include "TestSupport.h"
#include "UtilsUnit.h"
#include "WinFiles.h"
#include "WinText.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
// True for files and folders alike. A path beyond the old limit has to come through LongPathOf, or
// a file that is there could be reported as missing.
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Writes a file at any depth below `folder`, creating its folders, through extended-length
// paths; returns the file's path in that form.
std::wstring WriteDeepFile(const std::wstring& folder, const std::wstring& relative, const std::string& bytes)
{
    const std::wstring base = LongPathOf(folder);
    const std::wstring full = base + L"\\" + relative;
    // The search starts behind `base`, so the backslashes of the "\\?\" prefix and of the existing
    // folders are passed over.
    for (size_t slash = full.find(L'\\', base.size() + 1); slash != std::wstring::npos;
         slash = full.find(L'\\', slash + 1))
        CreateDirectoryW(full.substr(0, slash).c_str(), nullptr);
    const HANDLE file = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << "cannot create " << WideToUtf8(full);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    CloseHandle(file);
    return full;
}

// Six levels of long names: deeper than the 259 characters that paths without "\\?\" reach.
std::wstring DeepFolders()
{
    // Each level adds 53 characters with its backslash, so the six make 318 before the temporary
    // folder's own path is counted. The result ends in a backslash, and callers append a file name
    // directly.
    std::wstring deep;
    for (int level = 0; level < 6; ++level)
        deep += L"level " + std::to_wstring(level) + L" named long enough to pass the old limit soon\\";
    return deep;
}

TEST(ListFilesTest, AppendsMatchingFilesWithTheMasksFolderPart)
{
    TTempFolder root;
    root.WriteFile(L"lang\\english.lng", "a");
    const std::wstring hidden = root.WriteFile(L"lang\\hidden.lng", "b");
    // A plain directory search returns hidden and system files too, and the list is expected to
    // keep them.
    SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    root.WriteFile(L"lang\\readme.txt", "c");
    // The folder itself matches the mask and so does the file in it; neither may appear, which
    // shows that folders are left out and not searched.
    root.WriteFile(L"lang\\folder.lng\\inner.lng", "d");

    const std::wstring mask = root.Path() + L"\\lang\\*.lng";
    std::vector<std::wstring> list{L"kept"};
    ListFiles(mask, list);
    // Stops the test on a wrong count, as the lines below index into the list.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], L"kept") << "the list is appended to, not cleared";
    // The order in which files are found depends on the file system. Sorting starts behind "kept",
    // so its place at the front remains proven.
    std::sort(list.begin() + 1, list.end());
    EXPECT_EQ(list[1], root.Path() + L"\\lang\\english.lng");
    EXPECT_EQ(list[2], root.Path() + L"\\lang\\hidden.lng");

    // A mask without a match must leave the list as it was, still with 3 entries.
    ListFiles(root.Path() + L"\\lang\\*.none", list);
    EXPECT_EQ(list.size(), 3u);
}

TEST(DeleteDirectoryTest, RemovesTheWholeTreeReadOnlyFilesToo)
{
    TTempFolder root;
    root.WriteFile(L"old\\tomcat\\conf\\server.xml", "<Server/>");
    const std::wstring locked = root.WriteFile(L"old\\bin\\readonly.bat", "@echo off");
    // Windows refuses to delete a read-only file until the attribute is cleared, so this file
    // fails a delete that does not clear it.
    SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(DeleteDirectory(root.Path() + L"\\old"));
    EXPECT_FALSE(Exists(root.Path() + L"\\old"));
    EXPECT_TRUE(Exists(root.Path())) << "only the named folder goes";
}

TEST(DeleteDirectoryTest, MissingFolderOrAFileGivesFalse)
{
    TTempFolder root;
    const std::wstring file = root.WriteFile(L"file.txt", "x");
    EXPECT_FALSE(DeleteDirectory(root.Path() + L"\\missing"));
    // The path of a file is refused and the file stays, although it could have been deleted.
    EXPECT_FALSE(DeleteDirectory(file));
    EXPECT_TRUE(Exists(file));
}

TEST(CopyDirectoryTest, CopiesTheFolderIntoTheDestinationUnderItsOwnName)
{
    TTempFolder root;
    root.WriteFile(L"old\\maps\\world.png", "png");
    root.WriteFile(L"old\\maps\\eu\\paris.png", "paris");
    // Already lies where the copy will go, so reading "png" there afterwards proves that an
    // existing file is overwritten.
    root.WriteFile(L"new\\backup\\maps\\world.png", "older copy");
    // The source's last part is added to the destination: "old\maps" copied to "new\backup" ends
    // up in "new\backup\maps".
    EXPECT_TRUE(CopyDirectory(root.Path() + L"\\old\\maps", root.Path() + L"\\new\\backup"));
    EXPECT_EQ(ReadWholeFile(root.Path() + L"\\new\\backup\\maps\\world.png"), "png");
    EXPECT_EQ(ReadWholeFile(root.Path() + L"\\new\\backup\\maps\\eu\\paris.png"), "paris");
    EXPECT_TRUE(Exists(root.Path() + L"\\old\\maps\\eu\\paris.png")) << "the source stays";
}

TEST(CopyDirectoryTest, MissingSourceGivesFalseAndCreatesNothing)
{
    TTempFolder root;
    EXPECT_FALSE(CopyDirectory(root.Path() + L"\\nothing", root.Path() + L"\\dest"));
    EXPECT_FALSE(Exists(root.Path() + L"\\dest"));
}
TEST(DeleteDirectoryTest, RemovesALinkItselfAndNeverWhatItNames)
{
    TTempFolder root;
    root.WriteFile(L"outside\\keep.txt", "kept");
    root.WriteFile(L"outside\\deeper\\also.txt", "also kept");
    root.WriteFile(L"old\\pgsql\\data\\PG_VERSION", "9");
    const std::wstring locked = root.WriteFile(L"old\\bin\\run.bat", "@echo off");
    // Puts a read-only file in another branch than the link, to show that the rest of the tree is
    // still cleared where the link cannot be removed.
    SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY);
    TFolderLink link(root.Path() + L"\\old\\pgsql\\data\\ext", root.Path() + L"\\outside");
    if (!link.Made())
        GTEST_SKIP() << "no link to a folder can be made here";

    const bool deleted = DeleteDirectory(root.Path() + L"\\old");
    // Taken at once, because the file calls below would overwrite the thread's last error.
    const DWORD error = GetLastError();

    EXPECT_EQ(ReadWholeFile(root.Path() + L"\\outside\\keep.txt"), "kept");
    EXPECT_EQ(ReadWholeFile(root.Path() + L"\\outside\\deeper\\also.txt"), "also kept");
    EXPECT_FALSE(Exists(root.Path() + L"\\old\\pgsql\\data\\PG_VERSION"));
    EXPECT_FALSE(Exists(root.Path() + L"\\old\\bin"));
    // Windows removes the junction. Wine 8 cannot remove a Unix symbolic link through the Win32
    // API (RemoveDirectoryW answers that its target is not empty): the delete then says it failed.
    EXPECT_EQ(deleted, !Exists(root.Path() + L"\\old"));
    if (!deleted) {
        EXPECT_NE(error, static_cast<DWORD>(ERROR_SUCCESS));
    }
}

TEST(CopyDirectoryTest, CopiesNoLinkAndSaysTheCopyIsNotWhole)
{
    TTempFolder root;
    root.WriteFile(L"outside\\secret.png", "not a map of ours");
    root.WriteFile(L"old\\maps\\world.png", "png");
    root.WriteFile(L"old\\maps\\eu\\paris.png", "paris");
    TFolderLink link(root.Path() + L"\\old\\maps\\elsewhere", root.Path() + L"\\outside");
    if (!link.Made())
        GTEST_SKIP() << "no link to a folder can be made here";

    // False although both pictures arrive: the result speaks for the whole tree, and the link was
    // left out. The folder "new" does not exist yet, so the copy has to create it as well.
    EXPECT_FALSE(CopyDirectory(root.Path() + L"\\old\\maps", root.Path() + L"\\new"));

    EXPECT_EQ(ReadWholeFile(root.Path() + L"\\new\\maps\\world.png"), "png");
    EXPECT_EQ(ReadWholeFile(root.Path() + L"\\new\\maps\\eu\\paris.png"), "paris");
    EXPECT_FALSE(Exists(root.Path() + L"\\new\\maps\\elsewhere"));
    EXPECT_FALSE(CopyDirectory(root.Path() + L"\\old\\maps\\elsewhere", root.Path() + L"\\new"))
        << "a link given as the source is not followed either";
    EXPECT_FALSE(Exists(root.Path() + L"\\new\\elsewhere"));
}

TEST(CopyDirectoryTest, CopiesAndDeletesATreeDeeperThanTheOldPathLimit)
{
    TTempFolder root;
    const std::wstring deep = DeepFolders();
    WriteDeepFile(root.Path(), L"old\\" + deep + L"deepest.txt", "at the bottom");
    const std::wstring locked = WriteDeepFile(root.Path(), L"old\\" + deep + L"locked.txt", "read-only");
    SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY);
    // Makes sure the fixture really lies beyond the limit; with shorter names the test would pass
    // without testing anything.
    ASSERT_GT(locked.size(), 300u);

    // The folders are given in their ordinary form, so the function itself has to get past the
    // limit further down the tree.
    EXPECT_TRUE(CopyDirectory(root.Path() + L"\\old", root.Path() + L"\\new"));
    EXPECT_EQ(ReadWholeFile(LongPathOf(root.Path() + L"\\new\\old\\" + deep + L"deepest.txt")), "at the bottom");
    EXPECT_EQ(ReadWholeFile(LongPathOf(root.Path() + L"\\new\\old\\" + deep + L"locked.txt")), "read-only");

    EXPECT_TRUE(DeleteDirectory(root.Path() + L"\\old"));
    EXPECT_FALSE(Exists(LongPathOf(root.Path() + L"\\old")));
    // This time the path is in extended-length form, is itself beyond the limit and is built from
    // a name ending in a backslash. It names the innermost folder, "level 5", so the levels above
    // it stay.
    EXPECT_TRUE(DeleteDirectory(LongPathOf(root.Path() + L"\\new\\old\\" + deep)));
    EXPECT_FALSE(Exists(LongPathOf(root.Path() + L"\\new\\old\\" + deep)));
    EXPECT_TRUE(Exists(root.Path() + L"\\new\\old")) << "only the named folder goes";
}

TEST(DeleteDirectoryTest, RefusesADrivesRoot)
{
    // Clears the last error, so that one left over from an earlier call cannot satisfy the check
    // below. Under Wine, Z: is by default the root of the Unix file system.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(DeleteDirectory(L"Z:\\"));
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
}

// The backup's whole path under Wine: what std::filesystem there could not list (it listed the
// current folder instead) is listed, packed, read back and then deleted.
TEST(BackupFilesTest, ADeepTreeIsListedPackedVerifiedAndDeletedWhole)
{
    TTempFolder root;
    const std::wstring deep = DeepFolders();
    WriteDeepFile(root.Path(), L"old\\tomcat\\" + deep + L"deepest.txt", "at the bottom");
    WriteDeepFile(root.Path(), L"old\\tomcat\\" + deep + L"\u00c4rger.txt", "\xc3\xbc");
    WriteDeepFile(root.Path(), L"old\\bin\\start.bat", "start");
    const std::string old = WideToUtf8(root.Path() + L"\\old");

    const TBackupListing listing = ListBackupEntries(old);
    // The file not checked by name is "\bin\start.bat", which has to come first for the two
    // indexes below to hold. Names start with a backslash and are relative to the listed folder.
    ASSERT_EQ(listing.Files.size(), 3u);
    const std::string deepName = "\\tomcat\\" + WideToUtf8(deep);
    EXPECT_EQ(listing.Files[1].Name, deepName + "deepest.txt");
    // The name was written as UTF-16 and must come back as UTF-8, where the first letter takes the
    // two bytes C3 84.
    EXPECT_EQ(listing.Files[2].Name, deepName + "\xc3\x84rger.txt");
    // "bin", "tomcat" and the six levels of DeepFolders.
    EXPECT_EQ(listing.Folders.size(), 8u);
    const std::filesystem::path archive = std::filesystem::path(root.Path()) / L"backup.zip";
    AddToBackupArchive(archive, listing);
    const TArchiveCheck check = VerifyBackupArchive(archive, listing);
    EXPECT_EQ(check.Failure, "");
    // 3 files and 8 folders: folders count as entries of the archive too.
    EXPECT_EQ(check.Entries, 11u);
    // The sizes of "at the bottom", of one letter that takes two bytes in UTF-8, and of "start":
    // 20 bytes in all.
    EXPECT_EQ(check.Bytes, 13u + 2u + 5u);

    EXPECT_TRUE(DeleteDirectory(root.Path() + L"\\old"));
    EXPECT_FALSE(Exists(LongPathOf(root.Path() + L"\\old")));
}

// Under Wine the link is the Unix symbolic link Wine shows as a reparse point without a tag.
TEST(BackupFilesTest, ALinkIsListedApartAndNotFollowed)
{
    TTempFolder root;
    root.WriteFile(L"outside\\base\\16384", "rows elsewhere");
    root.WriteFile(L"old\\pgsql\\data\\PG_VERSION", "9");
    TFolderLink link(root.Path() + L"\\old\\pgsql\\data\\base", root.Path() + L"\\outside\\base");
    if (!link.Made())
        GTEST_SKIP() << "no link to a folder can be made here";

    const TBackupListing listing = ListBackupEntries(WideToUtf8(root.Path() + L"\\old"));

    ASSERT_EQ(listing.Files.size(), 1u);
    EXPECT_EQ(listing.Files[0].Name, "\\pgsql\\data\\PG_VERSION");
    // "\pgsql" and "\pgsql\data". The link is not counted among the folders, and the file behind
    // it is not among the files.
    EXPECT_EQ(listing.Folders.size(), 2u);
    EXPECT_EQ(listing.Links, std::vector<std::string>{"\\pgsql\\data\\base"});
}

// The step deletes the maps of an earlier run before it copies the new ones: where that folder
// is a link, nothing it names may go, and no copy may be written through it.
TEST(BackupFilesTest, TheStepDeletesAndWritesNothingThroughALink)
{
    TTempFolder root;
    root.WriteFile(L"outside\\kept.png", "not ours");
    root.WriteFile(L"old\\tomcat\\webapps\\kestrin\\images\\maps\\floor.png", "floor");
    // Also creates the backup folder, in which the link is placed next.
    root.WriteFile(L"new\\backup\\Updater.log", "log");
    TFolderLink link(root.Path() + L"\\new\\backup\\maps", root.Path() + L"\\outside");
    if (!link.Made())
        GTEST_SKIP() << "no link to a folder can be made here";
    std::vector<std::string> log;

    const TBackupResult result =
        BackupOldKestrinFiles({WideToUtf8(root.Path() + L"\\old"), WideToUtf8(root.Path() + L"\\new"), "kestrin"},
                              [&](const std::string& line) { log.push_back(line); });

    EXPECT_EQ(ReadWholeFile(root.Path() + L"\\outside\\kept.png"), "not ours");
    // Two ways of writing through the link are ruled out: a "maps" folder made inside the target,
    // and the picture put straight into it.
    EXPECT_FALSE(Exists(root.Path() + L"\\outside\\maps")) << "copied through the link";
    EXPECT_FALSE(Exists(root.Path() + L"\\outside\\floor.png")) << "copied through the link";
    // The archive must be verified on either platform, whether or not the maps could be copied.
    EXPECT_TRUE(result.ArchiveVerified()) << result.VerifyError;
    // Windows removes the junction and copies the maps. Wine 8 cannot remove a Unix symbolic
    // link through the Win32 API: the deletion and the copy fail there, and the step says so.
    if (link.Made()) {
        EXPECT_EQ(result.FailedCopies, std::vector<std::string>{"maps"});
        ASSERT_EQ(log.size(), 3u);
        // Only the start of the line is compared, as the text behind it gives the cause of the
        // failure. The count of 3 is asserted first because of the index 2 below.
        EXPECT_EQ(log[0].rfind("Could not delete maps from backup folder: ", 0), 0u) << log[0];
        EXPECT_EQ(log[2].rfind("Could not back up map backgrounds: ", 0), 0u) << log[2];
    } else {
        EXPECT_EQ(ReadWholeFile(root.Path() + L"\\new\\backup\\maps\\floor.png"), "floor");
        EXPECT_EQ(log, std::vector<std::string>{"Backing up map backgrounds to backup folder"});
    }
}
} // namespace
