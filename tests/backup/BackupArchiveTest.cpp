#include "BackupArchive.h"
#include "BackupArchiveCheck.h"

#include "BackupTestTree.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <functional>

namespace {
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

constexpr unsigned DosDirectory = 0x10;
constexpr unsigned Utf8Names = 0x800;

// Bytes that differ at every position, so a piece copied to the wrong place shows.
std::string Pattern(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
    return bytes;
}

std::size_t FilesIn(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Every name is UTF-8, ASCII ones too, and both headers of every entry say so.
void ExpectUtf8Flags(const std::vector<TArchiveEntry>& entries)
{
    const auto unmarked = [](const TArchiveEntry& e) {
        return (e.LocalFlags & Utf8Names) == 0 || (e.CentralFlags & Utf8Names) == 0;
    };
    const auto first = std::find_if(entries.begin(), entries.end(), unmarked);
    if (first != entries.end())
        ADD_FAILURE() << std::count_if(entries.begin(), entries.end(), unmarked) << " of " << entries.size()
                      << " entries lack the UTF-8 flag, the first " << first->Name << " (local flags "
                      << first->LocalFlags << ", central " << first->CentralFlags << ")";
}

void Pack(const TTestFolder& tree, const fs::path& archive)
{
    AddToBackupArchive(archive, ListBackupEntries(tree.Utf8()));
}

TEST(BackupArchiveTest, ReadsBackEqualToTheTree)
{
    TTestFolder tree, out;
    struct File {
        const char* Path;
        std::string Bytes;
        std::time_t Time;
    };
    const File files[] = {
        {"tomcat/conf/server.xml", "<Server port=\"8005\"/>", LocalSeconds(2016, 3, 7, 14, 5, 10)},
        // An odd second: ZIP times count in steps of two.
        {"tomcat/lib/catalina.jar", Pattern(2'500'000, 1), LocalSeconds(2019, 12, 31, 23, 59, 59)},
        {"tomcat/logs/empty.log", "", LocalSeconds(2020, 2, 29, 0, 0, 0)},
        {"tomcat/webapps/kestrin/WEB-INF/Ärger über €.properties", "ü=€", LocalSeconds(2021, 7, 1, 12, 30, 0)},
        {"jre/lib/rt.jar", Pattern(1 << 20, 2), LocalSeconds(2015, 1, 1, 8, 0, 2)},
    };
    for (const File& f : files)
        tree.Write(f.Path, f.Bytes, f.Time);
    tree.MakeFolder("pgsql/data/empty");
    const fs::path archive = out.At("2016-03-07 14.05.09.zip");

    Pack(tree, archive);

    const std::vector<TArchiveEntry> entries = ReadArchive(archive);
    EXPECT_EQ(EntryNames(entries),
              (Names{"\\jre\\lib\\rt.jar", "\\tomcat\\conf\\server.xml", "\\tomcat\\lib\\catalina.jar",
                     "\\tomcat\\logs\\empty.log", "\\tomcat\\webapps\\kestrin\\WEB-INF\\Ärger über €.properties",
                     "\\jre\\", "\\jre\\lib\\", "\\pgsql\\", "\\pgsql\\data\\", "\\pgsql\\data\\empty\\", "\\tomcat\\",
                     "\\tomcat\\conf\\", "\\tomcat\\lib\\", "\\tomcat\\logs\\", "\\tomcat\\webapps\\",
                     "\\tomcat\\webapps\\kestrin\\", "\\tomcat\\webapps\\kestrin\\WEB-INF\\"}));
    ExpectUtf8Flags(entries);
    for (const TArchiveEntry& entry : entries) {
        SCOPED_TRACE(entry.Name);
        EXPECT_EQ(entry.Method, ZIP_CM_STORE);
        EXPECT_EQ(entry.HostSystem, ZIP_OPSYS_DOS);
        const bool folder = entry.Name.back() == '\\';
        EXPECT_EQ(entry.Attributes, folder ? DosDirectory : 0u);
        if (folder) {
            EXPECT_EQ(entry.Data, "");
        }
    }
    for (const File& f : files) {
        std::string name = "\\" + std::string(f.Path);
        std::replace(name.begin(), name.end(), '/', '\\');
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.Name == name; });
        ASSERT_NE(entry, entries.end()) << name;
        EXPECT_TRUE(entry->Data == f.Bytes) << name;
        EXPECT_EQ(entry->ModTime, f.Time - f.Time % 2) << name;
    }
}

TEST(BackupArchiveTest, AddsToAnExistingArchiveAndReplacesEntriesOfTheSameName)
{
    TTestFolder first, second, out;
    first.Write("a.txt", "first a");
    first.Write("b.txt", "first b");
    second.Write("b.txt", "second b");
    second.Write("c.txt", "second c");
    const fs::path archive = out.At("2016-03-07 14.05.09.zip");

    Pack(first, archive);
    Pack(second, archive);

    const std::vector<TArchiveEntry> entries = ReadArchive(archive);
    ASSERT_EQ(EntryNames(entries), (Names{"\\a.txt", "\\b.txt", "\\c.txt"}));
    ExpectUtf8Flags(entries);
    EXPECT_EQ(entries[0].Data, "first a");
    EXPECT_EQ(entries[1].Data, "second b");
    EXPECT_EQ(entries[2].Data, "second c");
    EXPECT_EQ(FilesIn(out.Path()), 1u);
}

TEST(BackupArchiveTest, MovesADamagedArchiveAsideUnderAFreeNumberAndWritesANewOne)
{
    TTestFolder first, second, out;
    first.Write("a.txt", "first a");
    second.Write("b.txt", "second b");
    const fs::path archive = out.At("2016-03-07 14.05.09.zip");
    std::vector<std::string> damaged;
    // Each round damages the archive another way.
    const std::function<std::string(const std::string&)> damages[] = {
        DamageFirstLocalHeader,
        [](const std::string& sound) { return sound.substr(0, sound.size() / 2); },
        [](const std::string&) { return std::string("not a ZIP archive at all"); },
    };

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        Pack(first, archive);
        damaged.push_back(damages[round - 1](out.Read(archive.filename().u8string())));
        out.Write(archive.filename().u8string(), damaged.back());

        const fs::path moved = AddToBackupArchive(archive, ListBackupEntries(second.Utf8()));

        EXPECT_EQ(moved, out.At("2016-03-07 14.05.09.damaged-" + std::to_string(round) + ".zip"));
        EXPECT_EQ(EntryNames(ReadArchive(archive)), Names{"\\b.txt"});
    }
    for (int round = 1; round <= 3; ++round)
        EXPECT_EQ(out.Read("2016-03-07 14.05.09.damaged-" + std::to_string(round) + ".zip"), damaged[round - 1]);
    EXPECT_EQ(FilesIn(out.Path()), 4u);
}

TEST(BackupArchiveTest, VerificationFindsWhatTheArchiveLacksOrHoldsWrongly)
{
    TTestFolder tree, out;
    const std::string jar = Pattern(100'000, 4);
    tree.Write("tomcat/conf/server.xml", "<Server/>");
    tree.Write("tomcat/lib/catalina.jar", jar);
    tree.MakeFolder("tomcat/logs");
    const TBackupListing listing = ListBackupEntries(tree.Utf8());
    Pack(tree, out.At("sound.zip"));
    const std::string sound = out.Read("sound.zip");

    const TArchiveCheck check = VerifyBackupArchive(out.At("sound.zip"), listing);
    EXPECT_EQ(check.Failure, "");
    EXPECT_EQ(check.Entries, 6u);
    EXPECT_EQ(check.Bytes, 9u + jar.size());

    struct Row {
        const char* Name;
        std::function<void(TBackupListing&, std::string&)> Change;
        std::string Mentions;
    };
    TBackupEntry web = listing.Files.at(0);
    web.Name = "\\tomcat\\conf\\web.xml";
    const Row rows[] = {
        {"a listed file is not in it", [&](TBackupListing& l, std::string&) { l.Files.push_back(web); },
         "\\tomcat\\conf\\web.xml is missing"},
        {"a listed folder is not in it",
         [](TBackupListing& l, std::string&) { l.Folders.push_back({"\\tomcat\\temp\\", {}, 0, 0}); },
         "\\tomcat\\temp\\ is missing"},
        {"a file grew after it was listed", [](TBackupListing& l, std::string&) { l.Files.at(0).Size = 8; },
         "\\tomcat\\conf\\server.xml holds 9 bytes"},
        {"an entry's data does not match its CRC",
         [&](TBackupListing&, std::string& bytes) { bytes.at(bytes.find(jar.substr(0, 64)) + 5000) ^= 1; },
         "catalina.jar"},
        {"the archive is inconsistent",
         [](TBackupListing&, std::string& bytes) { bytes = DamageFirstLocalHeader(bytes); }, "check.zip"},
        {"there is no archive", [](TBackupListing&, std::string& bytes) { bytes.clear(); }, "check.zip"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        TBackupListing changed = listing;
        std::string bytes = sound;
        r.Change(changed, bytes);
        fs::remove(out.At("check.zip"));
        if (!bytes.empty())
            out.Write("check.zip", bytes);
        const std::string failure = VerifyBackupArchive(out.At("check.zip"), changed).Failure;
        EXPECT_NE(failure.find(r.Mentions), std::string::npos) << failure;
    }
}

TEST(BackupArchiveTest, FailuresAreRaisedAndLeaveTheArchiveAsItWas)
{
    TTestFolder tree, out;
    tree.Write("tomcat/conf/server.xml", "<Server/>");
    tree.Write("tomcat/lib/vanishing.jar", Pattern(100'000, 3));
    const TBackupListing listing = ListBackupEntries(tree.Utf8());
    fs::remove(tree.At("tomcat/lib/vanishing.jar"));

    struct Row {
        const char* Name;
        const char* Existing;
        std::string Archive;
        std::string Mentions;
    };
    const Row rows[] = {
        {"a file vanished, new archive", nullptr, "new.zip", "vanishing.jar"},
        {"a file vanished, existing archive", "earlier", "earlier.zip", "vanishing.jar"},
        {"the archive's folder is missing", nullptr, "missing/new.zip", "new.zip"},
    };
    TTestFolder earlier;
    earlier.Write("kept.txt", "kept");
    Pack(earlier, out.At("earlier.zip"));
    const std::string earlierBytes = out.Read("earlier.zip");

    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        try {
            AddToBackupArchive(out.At(r.Archive), listing);
            ADD_FAILURE() << "no error raised";
        } catch (const EBackupError& e) {
            EXPECT_NE(std::string(e.what()).find(r.Mentions), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(out.Read("earlier.zip"), earlierBytes);
    EXPECT_EQ(FilesIn(out.Path()), 1u) << "a new archive or a temporary file was left behind";
}

TEST(BackupArchiveTest, AnEmptyListingWritesNoArchive)
{
    TTestFolder out;
    AddToBackupArchive(out.At("empty.zip"), TBackupListing{});
    EXPECT_FALSE(fs::exists(out.At("empty.zip")));
}

// More entries than the classic end record can count need the ZIP64 one.
TEST(BackupArchiveTest, HoldsMoreEntriesThanTheClassicEndRecordCounts)
{
    TTestFolder tree, out;
    tree.Write("x.class", "cafe");
    const TBackupEntry file = ListBackupEntries(tree.Utf8()).Files.at(0);
    TBackupListing listing;
    constexpr std::size_t count = 65'600;
    for (std::size_t i = 0; i < count; ++i) {
        listing.Files.push_back(file);
        listing.Files.back().Name = "\\classes\\c" + std::to_string(i) + ".class";
    }
    const fs::path archive = out.At("many.zip");

    AddToBackupArchive(archive, listing);

    const std::vector<TArchiveEntry> entries = ReadArchive(archive);
    ASSERT_EQ(entries.size(), count);
    EXPECT_EQ(entries.back().Name, "\\classes\\c65599.class");
    ExpectUtf8Flags(entries);
    const TArchiveCheck check = VerifyBackupArchive(archive, listing);
    EXPECT_EQ(check.Failure, "");
    EXPECT_EQ(check.Entries, count);
}
} // namespace
