/*
 * Tests packing a folder tree into a ZIP archive and reading it back. Most tests write a tree,
 * list it with ListBackupEntries, pass the listing to AddToBackupArchive and compare the archive
 * with what was written. Listing and packing are separate steps, so some tests change the disk or
 * the listing in between to provoke a failure. Packing reports failure by throwing EBackupError,
 * verification by the text in Failure. Counting the files in the output folder shows whether a
 * temporary file stayed behind.
 */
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

// The bit of the DOS file attributes that marks a folder.
constexpr unsigned DosDirectory = 0x10;
// Bit 11 of an entry's general purpose flags, which declares its name to be UTF-8.
constexpr unsigned Utf8Names = 0x800;

// Bytes that differ at every position, so a piece copied to the wrong place shows.
std::string Pattern(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    // The bytes depend only on position and seed, so a test can build the expected content again
    // instead of keeping it.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
    return bytes;
}

// Counts what lies directly in the folder, subfolders included as one each.
std::size_t FilesIn(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Every name is UTF-8, ASCII ones too, and both headers of every entry say so.
void ExpectUtf8Flags(const std::vector<TArchiveEntry>& entries)
{
    // An entry counts as unmarked when either of its two headers lacks the flag.
    const auto unmarked = [](const TArchiveEntry& e) {
        return (e.LocalFlags & Utf8Names) == 0 || (e.CentralFlags & Utf8Names) == 0;
    };
    const auto first = std::find_if(entries.begin(), entries.end(), unmarked);
    // One failure for the whole archive, with the count and the first name, because an archive of
    // 65,601 entries would otherwise flood the log.
    if (first != entries.end())
        ADD_FAILURE() << std::count_if(entries.begin(), entries.end(), unmarked) << " of " << entries.size()
                      << " entries lack the UTF-8 flag, the first " << first->Name << " (local flags "
                      << first->LocalFlags << ", central " << first->CentralFlags << ")";
}

// Lists and packs in one go, for tests that need nothing to happen between the two steps.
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
    // Holds no file, so its three folders reach the archive only through their own entries.
    tree.MakeFolder("pgsql/data/empty");
    const fs::path archive = out.At("2016-03-07 14.05.09.zip");

    Pack(tree, archive);

    const std::vector<TArchiveEntry> entries = ReadArchive(archive);
    // Five files come first and twelve folders after them, each group in order of name and a
    // parent before its children. Every name starts with a backslash, and a folder's ends with one
    // too. Folders that exist only because a file was written into them have entries as well.
    EXPECT_EQ(EntryNames(entries),
              (Names{"\\jre\\lib\\rt.jar", "\\tomcat\\conf\\server.xml", "\\tomcat\\lib\\catalina.jar",
                     "\\tomcat\\logs\\empty.log", "\\tomcat\\webapps\\kestrin\\WEB-INF\\Ärger über €.properties",
                     "\\jre\\", "\\jre\\lib\\", "\\pgsql\\", "\\pgsql\\data\\", "\\pgsql\\data\\empty\\", "\\tomcat\\",
                     "\\tomcat\\conf\\", "\\tomcat\\lib\\", "\\tomcat\\logs\\", "\\tomcat\\webapps\\",
                     "\\tomcat\\webapps\\kestrin\\", "\\tomcat\\webapps\\kestrin\\WEB-INF\\"}));
    ExpectUtf8Flags(entries);
    for (const TArchiveEntry& entry : entries) {
        SCOPED_TRACE(entry.Name);
        // Everything is stored uncompressed, even the large files.
        EXPECT_EQ(entry.Method, ZIP_CM_STORE);
        EXPECT_EQ(entry.HostSystem, ZIP_OPSYS_DOS);
        // The trailing backslash is what tells a folder entry from a file.
        const bool folder = entry.Name.back() == '\\';
        EXPECT_EQ(entry.Attributes, folder ? DosDirectory : 0u);
        if (folder) {
            EXPECT_EQ(entry.Data, "");
        }
    }
    for (const File& f : files) {
        // The table writes paths with forward slashes, the archive with backslashes and a leading
        // one.
        std::string name = "\\" + std::string(f.Path);
        std::replace(name.begin(), name.end(), '/', '\\');
        const auto entry = std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.Name == name; });
        // ASSERT ends the test here, as the lines below would dereference the end iterator.
        ASSERT_NE(entry, entries.end()) << name;
        // Compared inside EXPECT_TRUE, so that a mismatch does not print megabytes of binary data.
        EXPECT_TRUE(entry->Data == f.Bytes) << name;
        // An odd second is rounded down: 23:59:59 reads back as 23:59:58.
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
    // The second pack finds the archive of the first one under the same name.
    Pack(second, archive);

    const std::vector<TArchiveEntry> entries = ReadArchive(archive);
    // b.txt is there once, in its old place. ASSERT guards the indexing below.
    ASSERT_EQ(EntryNames(entries), (Names{"\\a.txt", "\\b.txt", "\\c.txt"}));
    ExpectUtf8Flags(entries);
    EXPECT_EQ(entries[0].Data, "first a");
    EXPECT_EQ(entries[1].Data, "second b");
    EXPECT_EQ(entries[2].Data, "second c");
    // Only the archive itself is left, with no temporary file and no copy set aside.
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
        // Gives each round a sound archive to damage. From the second round on, this adds to the
        // one the previous round left.
        Pack(first, archive);
        // The damaged bytes are kept, to compare them with the file moved aside.
        damaged.push_back(damages[round - 1](out.Read(archive.filename().u8string())));
        out.Write(archive.filename().u8string(), damaged.back());

        const fs::path moved = AddToBackupArchive(archive, ListBackupEntries(second.Utf8()));

        // The numbers of earlier rounds are taken, so the third round has to arrive at damaged-3.
        EXPECT_EQ(moved, out.At("2016-03-07 14.05.09.damaged-" + std::to_string(round) + ".zip"));
        // Nothing is carried over from the damaged archive: the new one holds only what the second
        // tree lists.
        EXPECT_EQ(EntryNames(ReadArchive(archive)), Names{"\\b.txt"});
    }
    // Compared after the last round, so a later move that overwrote an earlier file would show.
    for (int round = 1; round <= 3; ++round)
        EXPECT_EQ(out.Read("2016-03-07 14.05.09.damaged-" + std::to_string(round) + ".zip"), damaged[round - 1]);
    // Three damaged archives and the new one.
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
    // Two files and the four folders tomcat, conf, lib and logs.
    EXPECT_EQ(check.Entries, 6u);
    EXPECT_EQ(check.Bytes, 9u + jar.size());

    // A row changes the listing, the archive's bytes or neither of the other's part, and names a
    // piece of the expected reason.
    struct Row {
        const char* Name;
        std::function<void(TBackupListing&, std::string&)> Change;
        std::string Mentions;
    };
    // A copy of a real entry under a name the archive does not hold, so only the name can be
    // missed.
    TBackupEntry web = listing.Files.at(0);
    web.Name = "\\tomcat\\conf\\web.xml";
    // The listing row sets server.xml to 8 bytes while the archive holds 9. The CRC row finds the
    // jar by its first 64 bytes, which works because files are stored uncompressed, and flips one
    // bit 5,000 bytes in.
    const Row rows[] = {
        {"a listed file is not in it", [&](TBackupListing& l, std::string&) { l.Files.push_back(web); },
         "\\tomcat\\conf\\web.xml is missing"},
        {"a listed folder is not in it",
         [](TBackupListing& l, std::string&) {
             l.Folders.push_back({"\\tomcat\\temp\\", 0, 0});
         },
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
        // The row without an archive writes no file, so the one left by the row before must be
        // gone.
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
    // Listed while the file still exists and deleted afterwards, so the packer meets a listed file
    // it cannot open.
    const TBackupListing listing = ListBackupEntries(tree.Utf8());
    fs::remove(tree.At("tomcat/lib/vanishing.jar"));

    struct Row {
        const char* Name;
        const char* Existing;
        std::string Archive;
        std::string Mentions;
    };
    // Archive names are relative to the output folder. In the last row the subfolder "missing"
    // does not exist.
    const Row rows[] = {
        {"a file vanished, new archive", nullptr, "new.zip", "vanishing.jar"},
        {"a file vanished, existing archive", "earlier", "earlier.zip", "vanishing.jar"},
        {"the archive's folder is missing", nullptr, "missing/new.zip", "new.zip"},
    };
    TTestFolder earlier;
    earlier.Write("kept.txt", "kept");
    Pack(earlier, out.At("earlier.zip"));
    // Taken before the failing packs and compared byte for byte after them.
    const std::string earlierBytes = out.Read("earlier.zip");

    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        try {
            AddToBackupArchive(out.At(r.Archive), listing);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test as well.
            ADD_FAILURE() << "no error raised";
        } catch (const EBackupError& e) {
            EXPECT_NE(std::string(e.what()).find(r.Mentions), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(out.Read("earlier.zip"), earlierBytes);
    // Only earlier.zip may remain, so neither new.zip nor the folder "missing" was created.
    EXPECT_EQ(FilesIn(out.Path()), 1u) << "a new archive or a temporary file was left behind";
}

// The files are read in blocks on a thread of their own while the archive is written through a
// buffer, pieces of 64 KB and more straight to the file; each size at an edge of those must
// arrive whole and with its CRC, whatever comes before it.
TEST(BackupArchiveTest, FilesOfEverySizeAtTheBlockEdgesReadBackWhole)
{
    TTestFolder tree, out;
    // One byte below, exactly at and one above 64 KB and 256 KB, then larger sizes that leave an
    // odd remainder. The 17-byte file stands between two large ones, so a small piece follows and
    // precedes big ones.
    const std::size_t sizes[] = {0,
                                 1,
                                 (64 << 10) - 1,
                                 64 << 10,
                                 (64 << 10) + 1,
                                 (256 << 10) - 1,
                                 256 << 10,
                                 (256 << 10) + 1,
                                 (512 << 10) + 7,
                                 (1 << 20) + 3,
                                 17,
                                 (3 << 20) + 5};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        // Starting at 10 gives every number two digits, f10 to f21, so order by name equals order
        // by index. With plain numbers f10 would sort before f2, and the comparison by index below
        // would fail.
        names.push_back("f" + std::to_string(10 + i) + ".bin");
        tree.Write(names.back(), Pattern(sizes[i], static_cast<unsigned>(i)));
    }
    const TBackupListing listing = ListBackupEntries(tree.Utf8());
    const fs::path archive = out.At("edges.zip");

    AddToBackupArchive(archive, listing);

    const std::vector<TArchiveEntry> entries = ReadArchive(archive);
    ASSERT_EQ(entries.size(), std::size(sizes));
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i]);
        EXPECT_EQ(entries[i].Name, "\\" + names[i]);
        // Builds the expected bytes again from the size and seed used for writing.
        EXPECT_TRUE(entries[i].Data == Pattern(sizes[i], static_cast<unsigned>(i)));
    }
    EXPECT_EQ(VerifyBackupArchive(archive, listing).Failure, "");
}

// An entry of the earlier archive is carried over as it was written, even one another writer
// compressed or made on another system; only its name is now flagged as UTF-8.
TEST(BackupArchiveTest, CarriesEarlierEntriesOverAsTheyWere)
{
    TTestFolder tree, out;
    tree.Write("replaced.txt", "new");
    const fs::path archive = out.At("earlier.zip");
    // A piece of 1,000 bytes, repeated 300 times below to give 300,000 bytes that deflate can
    // shrink.
    const std::string text = Pattern(200'000, 7).substr(0, 1000);
    std::string compressible;
    for (int i = 0; i < 300; ++i)
        compressible += text;
    // An even second, so the two-second steps of ZIP times do not alter it.
    const std::time_t time = LocalSeconds(2018, 5, 4, 3, 2, 10);
    struct Entry {
        const char* Name;
        std::string Data;
        zip_int32_t Method;
        zip_uint8_t System;
        zip_uint32_t Attributes;
    };
    // The Unix entry keeps its file mode in the upper 16 bits of the attributes: 0100644 is a
    // regular file its owner may write and others may read.
    const Entry earlier[] = {
        {"deflated.log", compressible, ZIP_CM_DEFLATE, ZIP_OPSYS_UNIX, 0100644u << 16},
        {"replaced.txt", "old", ZIP_CM_STORE, ZIP_OPSYS_DOS, 0},
        {"stored/", "", ZIP_CM_STORE, ZIP_OPSYS_DOS, DosDirectory},
    };
    {
        int error = 0;
        zip_t* zip = zip_open(archive.u8string().c_str(), ZIP_CREATE | ZIP_EXCL, &error);
        ASSERT_NE(zip, nullptr) << error;
        for (const Entry& e : earlier) {
            // The source only points at the entry's data, which libzip reads in zip_close. The
            // table is declared outside this block and outlives that call.
            zip_source_t* source = zip_source_buffer(zip, e.Data.data(), e.Data.size(), 0);
            const zip_int64_t index = zip_file_add(zip, e.Name, source, 0);
            ASSERT_GE(index, 0) << zip_strerror(zip);
            const auto at = static_cast<zip_uint64_t>(index);
            ASSERT_EQ(zip_set_file_compression(zip, at, e.Method, 9), 0);
            ASSERT_EQ(zip_file_set_mtime(zip, at, time, 0), 0);
            ASSERT_EQ(zip_file_set_external_attributes(zip, at, 0, e.System, e.Attributes), 0);
        }
        ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
    }

    TBackupListing listing = ListBackupEntries(tree.Utf8());
    // Listed names start with a backslash. Dropping it makes this name equal to the earlier
    // entry's, so that the entry is replaced and not joined by a second one.
    listing.Files.at(0).Name = "replaced.txt";
    AddToBackupArchive(archive, listing);

    const std::vector<TArchiveEntry> entries = ReadArchive(archive);
    // The replaced entry keeps its place between the two others, and "stored/" keeps its forward
    // slash.
    ASSERT_EQ(EntryNames(entries), (Names{"deflated.log", "replaced.txt", "stored/"}));
    ExpectUtf8Flags(entries);
    // Entries 0 and 2 are the ones carried over; entry 1 was replaced and is checked below.
    for (std::size_t i : {0u, 2u}) {
        SCOPED_TRACE(entries[i].Name);
        EXPECT_TRUE(entries[i].Data == earlier[i].Data);
        EXPECT_EQ(entries[i].Method, earlier[i].Method);
        EXPECT_EQ(entries[i].HostSystem, earlier[i].System);
        EXPECT_EQ(entries[i].Attributes, earlier[i].Attributes);
        EXPECT_EQ(entries[i].ModTime, time);
    }
    EXPECT_EQ(entries[1].Data, "new");
    // The new content is written the packer's own way, stored.
    EXPECT_EQ(entries[1].Method, ZIP_CM_STORE);
}

// A file that changes between listing and packing would leave its header's size untrue: the
// pack fails naming it, and an earlier archive of that name stays as it was.
TEST(BackupArchiveTest, AFileThatChangedSinceItWasListedFailsThePack)
{
    TTestFolder earlier, out;
    earlier.Write("kept.txt", "kept");
    Pack(earlier, out.At("earlier.zip"));
    const std::string earlierBytes = out.Read("earlier.zip");
    struct Row {
        const char* Name;
        std::string Now;
    };
    // The listing says 100,000 bytes for the log; packing then finds 300,000, 5 or none.
    const Row rows[] = {
        {"it grew", Pattern(300'000, 9)},
        {"it shrank", "short"},
        {"it was emptied", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        TTestFolder tree;
        tree.Write("a.txt", "before");
        tree.Write("tomcat/logs/catalina.log", Pattern(100'000, 8));
        // The listing has to come before the second write, as it fixes the size the packer
        // expects.
        const TBackupListing listing = ListBackupEntries(tree.Utf8());
        tree.Write("tomcat/logs/catalina.log", r.Now);
        try {
            AddToBackupArchive(out.At("earlier.zip"), listing);
            ADD_FAILURE() << "no error raised";
        } catch (const EBackupError& e) {
            EXPECT_NE(std::string(e.what()).find("catalina.log"), std::string::npos) << e.what();
        }
        // Checked after each row, so the next one starts from an untouched archive.
        EXPECT_EQ(out.Read("earlier.zip"), earlierBytes);
        EXPECT_EQ(FilesIn(out.Path()), 1u) << "a temporary file was left behind";
    }
}

TEST(BackupArchiveTest, AnEmptyListingWritesNoArchive)
{
    TTestFolder out;
    // Packing nothing is no error either: an exception here would fail the test.
    AddToBackupArchive(out.At("empty.zip"), TBackupListing{});
    EXPECT_FALSE(fs::exists(out.At("empty.zip")));
}

// More entries than the classic end record can count need the ZIP64 one. Folder entries make
// up the count here, which needs no files on disk; check-archive.py packs as many files.
TEST(BackupArchiveTest, HoldsMoreEntriesThanTheClassicEndRecordCounts)
{
    TTestFolder tree, out;
    tree.Write("x.class", "cafe");
    TBackupListing listing = ListBackupEntries(tree.Utf8());
    // The classic end record counts in 16 bits, up to 65,535, so this passes the limit by 65.
    constexpr std::size_t count = 65'600;
    for (std::size_t i = 0; i < count; ++i)
        listing.Folders.push_back({"\\classes\\c" + std::to_string(i) + "\\", 0, 0});
    const fs::path archive = out.At("many.zip");

    AddToBackupArchive(archive, listing);

    const std::vector<TArchiveEntry> entries = ReadArchive(archive);
    // The added folders and the one file, 65,601 entries in all.
    ASSERT_EQ(entries.size(), count + 1);
    EXPECT_EQ(entries.front().Data, "cafe");
    // Numbering starts at 0, so the last of 65,600 folders is c65599. Finding it at the end shows
    // that the entries past the 16-bit limit are read as well.
    EXPECT_EQ(entries.back().Name, "\\classes\\c65599\\");
    ExpectUtf8Flags(entries);
    const TArchiveCheck check = VerifyBackupArchive(archive, listing);
    EXPECT_EQ(check.Failure, "");
    // A count cut to 16 bits would be 65 here.
    EXPECT_EQ(check.Entries, count + 1);
}
} // namespace
