#include "TestSupport.h"
#include "UtilsUnit.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(ListFilesTest, AppendsMatchingFilesWithTheMasksFolderPart)
{
    TTempFolder root;
    root.WriteFile(L"lang\\english.lng", "a");
    const std::wstring hidden = root.WriteFile(L"lang\\hidden.lng", "b");
    SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    root.WriteFile(L"lang\\readme.txt", "c");
    root.WriteFile(L"lang\\folder.lng\\inner.lng", "d");

    const std::wstring mask = root.Path() + L"\\lang\\*.lng";
    std::vector<std::wstring> list{L"kept"};
    ListFiles(mask, list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], L"kept") << "the list is appended to, not cleared";
    std::sort(list.begin() + 1, list.end());
    EXPECT_EQ(list[1], root.Path() + L"\\lang\\english.lng");
    EXPECT_EQ(list[2], root.Path() + L"\\lang\\hidden.lng");

    ListFiles(root.Path() + L"\\lang\\*.none", list);
    EXPECT_EQ(list.size(), 3u);
}

TEST(DeleteDirectoryTest, RemovesTheWholeTreeReadOnlyFilesToo)
{
    TTempFolder root;
    root.WriteFile(L"old\\tomcat\\conf\\server.xml", "<Server/>");
    const std::wstring locked = root.WriteFile(L"old\\bin\\readonly.bat", "@echo off");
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
    EXPECT_FALSE(DeleteDirectory(file));
    EXPECT_TRUE(Exists(file));
}

TEST(CopyDirectoryTest, CopiesTheFolderIntoTheDestinationUnderItsOwnName)
{
    TTempFolder root;
    root.WriteFile(L"old\\maps\\world.png", "png");
    root.WriteFile(L"old\\maps\\eu\\paris.png", "paris");
    root.WriteFile(L"new\\backup\\maps\\world.png", "older copy");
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
} // namespace
