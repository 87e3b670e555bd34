// Reading an archive back: sound archives pass, damaged ones fail with a reason and never make
// the reader run past what it read (the native build runs these under ASan and UBSan).
#include "BackupArchiveCheck.h"
#include "BackupArchive.h"

#include "BackupTestTree.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <functional>

namespace {
namespace fs = std::filesystem;

// Reads four bytes with the lowest first, as ZIP stores numbers: 50 4B 05 06 gives 0x06054B50.
// Reading past the end throws from at() instead of returning stray bytes.
std::uint32_t Get32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}
// Pads the two bytes with two zero bytes, so that Get32 finds an empty upper half.
std::uint16_t Get16(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(Get32(bytes.substr(at, 2) + std::string(2, '\0'), 0));
}
// Overwrites `size` bytes in place, lowest first: 0x1234 with size 2 writes 34 12. The string
// never grows; a position past its end throws.
void Set(std::string& bytes, std::size_t at, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.at(at + i) = static_cast<char>(value >> (8 * i));
}
// The same byte order as Set, but as a new string, for records that are inserted or appended.
std::string Bytes(std::uint64_t value, int size)
{
    std::string bytes(static_cast<std::size_t>(size), '\0');
    Set(bytes, 0, value, size);
    return bytes;
}

// Where the records of a small archive (no comment) lie.
struct TLayout {
    // Offsets from the start of the archive: the classic end record, the first central header and
    // the one after it.
    std::size_t End;
    std::size_t Central;
    std::size_t SecondCentral;
};
// The end record holds the central directory's offset at +16. A central header has 46 fixed bytes,
// then the name (length at +28) and the extra field (length at +30), so a 23-byte name without an
// extra field puts the second header 69 bytes after the first.
TLayout LayoutOf(const std::string& bytes)
{
    const std::size_t end = bytes.rfind("PK\5\6");
    const std::size_t central = Get32(bytes, end + 16);
    return {end, central, central + 46 + Get16(bytes, central + 28) + Get16(bytes, central + 30)};
}

// The same archive with ZIP64 end records, its classic end record saturated as a writer leaves
// it when the counts do not fit.
std::string WithZip64End(std::string bytes)
{
    // Taken before anything is inserted, while the classic end record still holds the true counts
    // and offsets.
    const TLayout at = LayoutOf(bytes);
    const std::uint64_t entries = Get16(bytes, at.End + 10);
    const std::uint64_t centralSize = Get32(bytes, at.End + 12);
    // 44 is the length of what follows the size field: 2 + 2 + 4 + 4 and four numbers of 8 bytes.
    // With the signature and the size field itself the record takes 56 bytes.
    std::string records = "PK\6\6" + Bytes(44, 8) + Bytes(45, 2) + Bytes(45, 2) + Bytes(0, 8) + Bytes(entries, 8) +
                          Bytes(entries, 8) + Bytes(centralSize, 8) + Bytes(at.Central, 8);
    // The locator adds 20 bytes and points to at.End, where the ZIP64 record begins once both are
    // inserted there.
    records += "PK\6\7" + Bytes(0, 4) + Bytes(at.End, 8) + Bytes(1, 4);
    // Inserted behind the central directory, so no offset stored in the archive has to move; only
    // the classic end record shifts, by 76 bytes.
    bytes.insert(at.End, records);
    const std::size_t end = at.End + records.size();
    // Both entry counts and the directory offset are saturated, which sends a reader to the ZIP64
    // record. The directory size at +12 keeps its true value.
    Set(bytes, end + 8, 0xFFFF, 2);
    Set(bytes, end + 10, 0xFFFF, 2);
    Set(bytes, end + 16, 0xFFFFFFFF, 4);
    return bytes;
}

// The listing and the archive packed from it, kept together so that a test can damage a copy of
// the bytes and still verify against the true listing.
struct TSample {
    TBackupListing Listing;
    std::string Bytes;
};

// A few files (one larger than the reader's blocks) and a folder, packed.
TSample Sample(const TTestFolder& tree, const TTestFolder& out)
{
    std::string jar(700'000, '\0');
    for (std::size_t i = 0; i < jar.size(); ++i)
        jar[i] = static_cast<char>(i * 2654435761u >> 13);
    // The damage rows count on server.xml being the archive's first entry and catalina.jar its
    // second.
    tree.Write("tomcat/conf/server.xml", "<Server/>");
    tree.Write("tomcat/lib/catalina.jar", jar);
    tree.MakeFolder("tomcat/logs");
    TSample sample{ListBackupEntries(tree.Utf8()), {}};
    AddToBackupArchive(out.At("sample.zip"), sample.Listing);
    sample.Bytes = out.Read("sample.zip");
    return sample;
}

// Puts `bytes` in place of the previous check.zip and returns the reason it was refused, which is
// empty when the archive passed.
std::string Verify(const TTestFolder& out, const std::string& bytes, const TBackupListing& listing)
{
    fs::remove(out.At("check.zip"));
    out.Write("check.zip", bytes);
    return VerifyBackupArchive(out.At("check.zip"), listing).Failure;
}

TEST(BackupArchiveCheckTest, PassesTheArchiveWithClassicOrZip64EndRecords)
{
    TTestFolder tree, out;
    const TSample sample = Sample(tree, out);
    for (const std::string& bytes : {sample.Bytes, WithZip64End(sample.Bytes)}) {
        fs::remove(out.At("check.zip"));
        out.Write("check.zip", bytes);
        const TArchiveCheck check = VerifyBackupArchive(out.At("check.zip"), sample.Listing);
        EXPECT_EQ(check.Failure, "");
        // Two files and the four folders tomcat, conf, lib and logs.
        EXPECT_EQ(check.Entries, 6u);
        // "<Server/>" is 9 bytes, and the folders add none.
        EXPECT_EQ(check.Bytes, 9u + 700'000u);
    }
}

// Each row damages a fresh copy of one sound archive and names a piece of the reason expected.
// Where one change would trip an earlier check, the row also adjusts the fields around it, so that
// the intended check is the one that answers.
TEST(BackupArchiveCheckTest, RefusesEveryDamagedArchiveWithItsReason)
{
    TTestFolder tree, out;
    const TSample sample = Sample(tree, out);
    const TLayout at = LayoutOf(sample.Bytes);
    // The first local header starts at byte 0 and has 30 fixed bytes, so its name starts here.
    const std::size_t firstName = 30;
    // A central header keeps the offset of its local header at +42.
    const std::size_t jarLocal = Get32(sample.Bytes, at.SecondCentral + 42);
    // A local header has its own name and extra lengths, at +26 and +28; the data starts behind
    // both.
    const std::size_t jarData = jarLocal + 30 + Get16(sample.Bytes, jarLocal + 26) + Get16(sample.Bytes, jarLocal + 28);
    struct Row {
        const char* Name;
        std::function<void(std::string&)> Damage;
        std::string Mentions;
    };
    // Bare offsets in these rows address the first local header: flags at 6, time at 10, CRC at
    // 14, size at 22 and name length at 26. The archive holds six entries, so the counts 7 and 5
    // are off by one either way.
    const Row rows[] = {
        {"cut off inside the central directory", [&](std::string& b) { b.resize(at.SecondCentral + 10); },
         "no end record"},
        {"cut off inside the end record", [](std::string& b) { b.resize(b.size() - 3); }, "no end record"},
        {"the end record's signature is wrong", [&](std::string& b) { b.at(at.End) = 'X'; }, "no end record"},
        {"the end record's comment length is wrong", [&](std::string& b) { Set(b, at.End + 20, 5, 2); },
         "no end record"},
        {"the central directory is shorter than the end record says",
         [&](std::string& b) {
             // Ten bytes go from the end of the last central header, and the size at +12 shrinks
             // by the same ten. The directory then still ends where the end record begins, and the
             // loss shows only when that last header is read.
             b.erase(at.End - 10, 10);
             Set(b, at.End - 10 + 12, Get32(b, at.End - 10 + 12) - 10, 4);
         },
         "ends inside a header"},
        {"the end record counts an entry more",
         [&](std::string& b) { Set(b, at.End + 8, 7, 2), Set(b, at.End + 10, 7, 2); }, "counts 7 entries"},
        {"the end record counts an entry less",
         [&](std::string& b) { Set(b, at.End + 8, 5, 2), Set(b, at.End + 10, 5, 2); }, "more entries than the 5"},
        {"the central directory lies past the end", [&](std::string& b) { Set(b, at.End + 16, b.size() + 100, 4); },
         "does not end where"},
        {"the central directory's size is wrong", [&](std::string& b) { Set(b, at.End + 12, 0x7FFFFFFF, 4); },
         "does not end where"},
        {"a central header's signature is wrong", [&](std::string& b) { b.at(at.SecondCentral + 2) = 'X'; },
         "signature is wrong"},
        {"a central name runs past the directory", [&](std::string& b) { Set(b, at.Central + 28, 0xFFFF, 2); },
         "ends inside a header"},
        {"a central extra field runs past the directory", [&](std::string& b) { Set(b, at.Central + 30, 0xFFFF, 2); },
         "ends inside a header"},
        {"a size needs a ZIP64 field that is missing", [&](std::string& b) { Set(b, at.Central + 20, 0xFFFFFFFF, 4); },
         "lacks the ZIP64 field"},
        {"an unlisted entry's size reaches past every limit",
         [&](std::string& b) {
             // Saturating both sizes sends the reader to the ZIP64 extra field, which the next
             // steps add.
             Set(b, at.Central + 20, 0xFFFFFFFF, 4), Set(b, at.Central + 24, 0xFFFFFFFF, 4);
             // 20 bytes of extra field: a 2-byte id, a 2-byte length and two sizes of 8 bytes.
             b.replace(at.Central + 30, 2, Bytes(20, 2));
             // The field goes right behind the name. Its sizes lie 40 below the largest 64-bit
             // number, so adding a data offset above 40 to one would wrap round to a small,
             // plausible position.
             b.insert(at.Central + 46 + Get16(b, at.Central + 28),
                      Bytes(1, 2) + Bytes(16, 2) + Bytes(~0ull - 40, 8) + Bytes(~0ull - 40, 8));
             // The insertion moved the end record by 20 bytes, so at.End no longer holds and the
             // record is searched for again.
             const std::size_t end = b.rfind("PK\5\6");
             // The directory has grown as well; without the new size the archive would be refused
             // earlier, for not ending where it should.
             Set(b, end + 12, end - at.Central, 4);
         },
         "local header disagrees"},
        {"a local header lies past the end", [&](std::string& b) { Set(b, at.SecondCentral + 42, 0x7FFFFFF0, 4); },
         "lies past the start of the central directory"},
        {"a local header lies inside the central directory",
         [&](std::string& b) { Set(b, at.SecondCentral + 42, at.Central + 20, 4); }, "lies past the start"},
        {"a local header's signature is wrong", [](std::string& b) { b.at(1) = 'X'; }, "signature is wrong"},
        {"a local name's length is wrong", [](std::string& b) { Set(b, 26, 0xFFFF, 2); },
         "disagrees with its central header"},
        {"a local header's name differs", [&](std::string& b) { b.at(firstName + 1) ^= 0x20; },
         "\\tomcat\\conf\\server.xml's local header disagrees"},
        {"a local header's name is not marked as UTF-8", [](std::string& b) { b.at(7) ^= 0x08; }, "disagrees"},
        {"a local header's time differs", [](std::string& b) { b.at(10) ^= 1; }, "disagrees"},
        {"a local header's size differs", [](std::string& b) { b.at(22) ^= 1; }, "disagrees"},
        {"a local header's CRC differs", [](std::string& b) { b.at(14) ^= 1; }, "disagrees"},
        {"the data does not match its CRC", [&](std::string& b) { b.at(jarData + 300'000) ^= 1; },
         "catalina.jar's data does not match its CRC"},
        {"a stored entry's sizes differ", [&](std::string& b) { Set(b, at.Central + 20, 8, 4); },
         "stored in 8 bytes but holds 9"},
        {"a name is not marked as UTF-8", [&](std::string& b) { b.at(at.Central + 9) = 0; }, "UTF-8"},
        {"an entry is encrypted", [&](std::string& b) { b.at(at.Central + 8) |= 1; }, "encrypted"},
        {"an unknown compression method", [&](std::string& b) { Set(b, at.Central + 10, 99, 2); }, "method 99"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        // A copy for each row, so that no damage carries over into the next.
        std::string bytes = sample.Bytes;
        r.Damage(bytes);
        // Rows with "unlisted" in their name are checked against an empty listing, so no listed
        // size or name can be the reason they fail. Renaming such a row changes what it tests.
        const bool unlisted = std::string(r.Name).find("unlisted") != std::string::npos;
        const std::string failure = Verify(out, bytes, unlisted ? TBackupListing{} : sample.Listing);
        EXPECT_NE(failure.find(r.Mentions), std::string::npos) << failure;
    }
}

TEST(BackupArchiveCheckTest, RefusesDamagedZip64EndRecords)
{
    TTestFolder tree, out;
    const TSample sample = Sample(tree, out);
    // The archive is sound in this form, as the first test shows, so each failure below comes from
    // the row's own change.
    const std::string zip64 = WithZip64End(sample.Bytes);
    // Offsets within the ZIP64 record used below: the two entry counts at +24 and +32, the central
    // directory's offset at +48.
    const std::size_t record = zip64.rfind("PK\6\6");
    // The locator follows the 56-byte record directly and holds the record's offset at +8.
    const std::size_t locator = zip64.rfind("PK\6\7");
    struct Row {
        const char* Name;
        std::function<void(std::string&)> Damage;
        std::string Mentions;
    };
    // Erasing 76 bytes removes record and locator together, 56 + 20. A record starting 10 bytes
    // before the locator would run into it. The classic end record is the last 22 bytes; a count
    // of 5 there is no longer saturated and contradicts the six entries of the ZIP64 record.
    const Row rows[] = {
        {"the records are missing", [&](std::string& b) { b.erase(record, 76); },
         "needs a ZIP64 end record, which is missing"},
        {"the locator is missing", [&](std::string& b) { b.at(locator) = 'X'; }, "which is missing"},
        {"the record's signature is wrong", [&](std::string& b) { b.at(record) = 'X'; }, "ZIP64 end record is missing"},
        {"the locator points past the end", [&](std::string& b) { Set(b, locator + 8, b.size(), 8); }, "points past"},
        {"the locator points inside itself", [&](std::string& b) { Set(b, locator + 8, locator - 10, 8); },
         "points past"},
        {"the record counts an entry more",
         [&](std::string& b) { Set(b, record + 24, 7, 8), Set(b, record + 32, 7, 8); }, "counts 7 entries"},
        {"the record's count overflows every limit",
         [&](std::string& b) { Set(b, record + 24, ~0ull, 8), Set(b, record + 32, ~0ull, 8); }, "counts"},
        {"the central directory lies past the end", [&](std::string& b) { Set(b, record + 48, ~0ull - 5, 8); },
         "does not end where"},
        {"the classic record disagrees",
         [&](std::string& b) { Set(b, b.size() - 22 + 10, 5, 2), Set(b, b.size() - 22 + 8, 5, 2); }, "disagree"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        std::string bytes = zip64;
        r.Damage(bytes);
        const std::string failure = Verify(out, bytes, sample.Listing);
        EXPECT_NE(failure.find(r.Mentions), std::string::npos) << failure;
    }
}

// An entry another writer compressed is inflated and checked against its CRC; two entries of
// one name are found whether that name is listed or not.
TEST(BackupArchiveCheckTest, ReadsBackEntriesCarriedOverFromAnEarlierArchive)
{
    TTestFolder tree, out;
    tree.Write("new.txt", "new");
    // Repetitive text, which deflate shrinks well.
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "line " + std::to_string(i) + "\n";
    const fs::path archive = out.At("earlier.zip");
    {
        int error = 0;
        zip_t* zip = zip_open(archive.u8string().c_str(), ZIP_CREATE | ZIP_EXCL, &error);
        ASSERT_NE(zip, nullptr) << error;
        // libzip reads the buffer only when the archive is closed, so `text` must stay unchanged
        // until then.
        const zip_int64_t index =
            zip_file_add(zip, "deflated.log", zip_source_buffer(zip, text.data(), text.size(), 0), 0);
        ASSERT_GE(index, 0) << zip_strerror(zip);
        ASSERT_EQ(zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9), 0);
        ASSERT_GE(zip_file_add(zip, "\\old.txt", zip_source_buffer(zip, "old", 3, 0), 0), 0) << zip_strerror(zip);
        // Writes the archive; up to this call the file does not exist on disk.
        ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
    }
    const TBackupListing listing = ListBackupEntries(tree.Utf8());
    AddToBackupArchive(archive, listing);
    const std::string sound = out.Read("earlier.zip");
    const TLayout at = LayoutOf(sound);
    // Method 8 is deflate. The rows below rely on this entry being first and still compressed.
    ASSERT_EQ(Get16(sound, at.Central + 10), 8) << "the earlier entry is carried over deflated";
    const TArchiveCheck check = VerifyBackupArchive(archive, listing);
    EXPECT_EQ(check.Failure, "");
    // The log text plus three bytes each for "old" and "new".
    EXPECT_EQ(check.Bytes, text.size() + 6);
    // Changes the name in the local and the central header alike. Both names have 8 characters, so
    // no length or offset changes, and a replaced spot no longer matches, so the search moves on.
    const auto renamed = [](std::string& bytes, const std::string& from, const std::string& to) {
        for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at))
            bytes.replace(at, from.size(), to);
    };

    // The first entry's data, behind the 30 fixed bytes, the name and the extra field of the local
    // header at byte 0.
    const std::size_t data = 30 + Get16(sound, 26) + Get16(sound, 28);
    const std::size_t compressed = Get32(sound, at.Central + 20);
    struct Row {
        const char* Name;
        std::function<void(std::string&)> Damage;
        std::string Mentions;
    };
    // The rows that change a size write it to both headers, at +18 or +22 in the local and +20 or
    // +24 in the central one. The headers then still agree, and the error has to be found by
    // inflating the data.
    const Row rows[] = {
        {"the compressed data is damaged", [&](std::string& b) { b.at(data + compressed / 2) ^= 0x55; },
         "deflated.log"},
        {"the compressed data is cut short",
         [&](std::string& b) { Set(b, at.Central + 20, compressed - 2, 4), Set(b, 18, compressed - 2, 4); },
         "deflated.log"},
        {"the size inflated to differs",
         [&](std::string& b) { Set(b, at.Central + 24, text.size() - 1, 4), Set(b, 22, text.size() - 1, 4); },
         "deflated.log reads back"},
        {"two unlisted entries share a name", [&](std::string& b) { renamed(b, "\\new.txt", "\\old.txt"); },
         "two entries are named \\old.txt"},
        {"two listed entries share a name", [&](std::string& b) { renamed(b, "\\old.txt", "\\new.txt"); },
         "two entries are named \\new.txt"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        std::string bytes = sound;
        r.Damage(bytes);
        // Renaming new.txt to old.txt leaves the listed name without an entry, so that row uses an
        // empty listing; otherwise a missing file could be reported instead of the double name.
        const std::string failure =
            Verify(out, bytes, std::string(r.Name).find("unlisted") != std::string::npos ? TBackupListing{} : listing);
        EXPECT_NE(failure.find(r.Mentions), std::string::npos) << failure;
    }
}
} // namespace
