/*
 * Checks that FlagUtf8Names sets the UTF-8 flag in both headers of entries whose names are valid
 * UTF-8, and that it raises an EBackupError when the archive's records contradict each other.
 * Build writes an archive byte by byte and returns the offsets of its records; the tests wrap the
 * bytes in an in-memory archive, run the function and look at the outcome. The success tests
 * compare whole archives, so a stray write shows wherever it lands. The failure test damages a
 * fresh archive for each row through the recorded offsets, so the field offsets in its table must
 * follow the Append calls in Build.
 */
#include "BackupUtf8Flag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {
// Bit 11 of a ZIP header's general purpose flags, which declares the entry's name to be UTF-8.
constexpr std::uint16_t Utf8 = 0x800;
// In a 32-bit ZIP field this value means that the real one stands in a ZIP64 record; the 16-bit
// counts use 0xFFFF the same way. The row that needs a plain wrong offset therefore writes Max32 -
// 1.
constexpr std::uint32_t Max32 = 0xFFFFFFFF;

// The archive in memory; reads and writes outside it fail as a file's would.
class TMemoryArchive : public TArchiveBytes {
public:
    explicit TMemoryArchive(std::string bytes) : Bytes(std::move(bytes)) {}
    std::uint64_t Size() const override { return Bytes.size(); }
    void ReadAt(std::uint64_t offset, void* data, std::size_t size) override
    {
        // Subtracting after the first test avoids offset + size, which could wrap. With 100 bytes,
        // reading 10 at 95 fails because 5 < 10, while reading 0 at 100 passes.
        if (offset > Bytes.size() || Bytes.size() - offset < size)
            throw EBackupError("read beyond the end");
        std::memcpy(data, Bytes.data() + offset, size);
    }
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override
    {
        if (offset > Bytes.size() || Bytes.size() - offset < size)
            throw EBackupError("write beyond the end");
        // Puts in as many bytes as it takes out, so the size and the offsets of all records stay
        // as they were.
        Bytes.replace(static_cast<std::size_t>(offset), size, static_cast<const char*>(data), size);
    }
    std::string Bytes;
};

// Little-endian; fields wider than 8 bytes (runs of zero fields) get zeros above.
void Put(std::string& bytes, std::size_t at, std::uint64_t value, int size)
{
    // The test of i keeps the shift below 64 bits; a wider one is undefined. The value 0x0806 in
    // two bytes is stored as 06, 08. Bytes are overwritten in place, so at + size must not exceed
    // the string's length.
    for (int i = 0; i < size; ++i)
        bytes[at + i] = static_cast<char>(i < 8 ? value >> (8 * i) : 0);
}
void Append(std::string& bytes, std::uint64_t value, int size)
{
    // The string grows first because Put writes only to bytes that exist.
    bytes.append(size, '\0');
    Put(bytes, bytes.size() - size, value, size);
}

struct TFixtureEntry {
    std::string Name;
    std::size_t DataSize;
    // Kept apart from the central flags so that a row can start with the flag in just one of the
    // two headers.
    std::uint16_t LocalFlags;
    std::uint16_t CentralFlags;
};

// How the fixture archive records where things are.
struct TLayout {
    const char* Name;
    // The ZIP64 end record and locator, with the classic end record's fields set to "see ZIP64".
    bool Zip64End;
    // Local header offsets in a ZIP64 extra field (after another extra field).
    bool Zip64Offsets;
    std::string Comment;
};

// A stored archive as a ZIP writer lays it out, with the places of its records.
struct TFixture {
    std::string Bytes;
    // Offsets into Bytes in entry order, counted from 0: Local[1] and Central[1] belong to what
    // the error messages call entry 2.
    std::vector<std::size_t> Local;
    std::vector<std::size_t> Central;
    std::size_t Directory = 0;
    // Stays 0 in layouts without the ZIP64 end record, so only rows that use such a layout may
    // build on it.
    std::size_t Zip64End = 0;
    std::size_t End = 0;
};

TFixture Build(const std::vector<TFixtureEntry>& entries, const TLayout& layout)
{
    TFixture archive;
    std::string& bytes = archive.Bytes;
    for (const TFixtureEntry& entry : entries) {
        archive.Local.push_back(bytes.size());
        Append(bytes, 0x04034b50, 4);
        Append(bytes, 20, 2);
        Append(bytes, entry.LocalFlags, 2);
        // Method 0 (stored), time, date and CRC. The CRC stays 0 whatever the data is.
        Append(bytes, 0, 2 + 4 + 4);
        Append(bytes, entry.DataSize, 4);
        Append(bytes, entry.DataSize, 4);
        Append(bytes, entry.Name.size(), 2);
        Append(bytes, 0, 2);
        bytes += entry.Name;
        for (std::size_t i = 0; i < entry.DataSize; ++i)
            bytes += static_cast<char>(i * 7 + 1);
    }
    archive.Directory = bytes.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const TFixtureEntry& entry = entries[i];
        std::string extra;
        // The block is 21 bytes: a field of 4 + 5 bytes that has to be stepped over, then the
        // ZIP64 field of 4 + 8. The latter holds the offset alone, because the sizes stay in the
        // header and a ZIP64 field lists only the values marked there.
        if (layout.Zip64Offsets) {
            Append(extra, 0x5455, 2);
            Append(extra, 5, 2);
            Append(extra, 0x01000000, 5);
            Append(extra, 0x0001, 2);
            Append(extra, 8, 2);
            Append(extra, archive.Local[i], 8);
        }
        archive.Central.push_back(bytes.size());
        Append(bytes, 0x02014b50, 4);
        Append(bytes, 45, 2);
        Append(bytes, 20, 2);
        Append(bytes, entry.CentralFlags, 2);
        Append(bytes, 0, 2 + 4 + 4);
        Append(bytes, entry.DataSize, 4);
        Append(bytes, entry.DataSize, 4);
        Append(bytes, entry.Name.size(), 2);
        Append(bytes, extra.size(), 2);
        Append(bytes, 0, 2 + 2 + 2 + 4);
        // The mark sends the reader to the extra field, even though the real offset would fit
        // here.
        Append(bytes, layout.Zip64Offsets ? Max32 : archive.Local[i], 4);
        bytes += entry.Name + extra;
    }
    const std::size_t directorySize = bytes.size() - archive.Directory;
    if (layout.Zip64End) {
        archive.Zip64End = bytes.size();
        Append(bytes, 0x06064b50, 4);
        // The record's length without its signature and this field: 56 - 12 = 44. Added to the
        // offset just behind this field, it leads to the locator that follows.
        Append(bytes, 44, 8);
        Append(bytes, 45, 2);
        Append(bytes, 45, 2);
        Append(bytes, 0, 4 + 4);
        // The first count is for this disk, the second for the whole archive; they are equal in an
        // archive on one disk.
        Append(bytes, entries.size(), 8);
        Append(bytes, entries.size(), 8);
        Append(bytes, directorySize, 8);
        Append(bytes, archive.Directory, 8);
        Append(bytes, 0x07064b50, 4);
        Append(bytes, 0, 4);
        Append(bytes, archive.Zip64End, 8);
        Append(bytes, 1, 4);
    }
    archive.End = bytes.size();
    Append(bytes, 0x06054b50, 4);
    Append(bytes, 0, 4);
    // With the ZIP64 record, counts, size and offset are all marked, so the directory can be found
    // only through the locator in front of this record.
    Append(bytes, layout.Zip64End ? 0xFFFF : entries.size(), 2);
    Append(bytes, layout.Zip64End ? 0xFFFF : entries.size(), 2);
    Append(bytes, layout.Zip64End ? Max32 : directorySize, 4);
    Append(bytes, layout.Zip64End ? Max32 : archive.Directory, 4);
    Append(bytes, layout.Comment.size(), 2);
    bytes += layout.Comment;
    return archive;
}

// The order matters: RaisesTheFirstInconsistency takes its classic layout from index 0 and its
// ZIP64 layout from index 3.
const TLayout Layouts[] = {
    {"classic", false, false, ""},
    {"ZIP64 end record", true, false, ""},
    {"ZIP64 offsets", false, true, ""},
    {"ZIP64 throughout", true, true, ""},
    // The comment holds an end record's signature, which is not the end record.
    {"a comment", false, false, std::string("PK\x05\x06", 4) + " a comment that holds a signature"},
};

TEST(BackupUtf8FlagTest, MarksEveryUtf8NameInBothHeadersAndChangesNothingElse)
{
    struct Row {
        TFixtureEntry Before;
        std::uint16_t LocalAfter;
        std::uint16_t CentralAfter;
    };
    // All rows go into one archive, so marked and unmarked entries are neighbours. Plain ASCII is
    // valid UTF-8 and is marked too; 0x0006 becomes 0x0806, the old bits plus 0x0800. The split
    // literal keeps the b after \xaf from being read as one more hex digit.
    const Row rows[] = {
        {{"\\tomcat\\conf\\server.xml", 21, 0, 0}, Utf8, Utf8},
        {{"\\tomcat\\", 0, 0, 0}, Utf8, Utf8},
        {{"\\WEB-INF\\Ärger über €.properties", 6, Utf8, Utf8}, Utf8, Utf8},
        {{"\\日本語\\説明.txt", 6, 0, Utf8}, Utf8, Utf8},
        {{"\\😀.txt", 3, Utf8, 0}, Utf8, Utf8},
        // Other flags are kept.
        {{"\\lib\\big.jar", 5000, 0x0006, 0x0006}, 0x0806, 0x0806},
        {{"\\lib\\huge.jar", 300'000, 0, 0}, Utf8, Utf8},
        // Names that are not UTF-8 are left unmarked: a code page byte, an overlong slash, a surrogate.
        {{"\\\x8e\x81.txt", 2, 0, 0}, 0, 0},
        {{"\\a\xc0\xaf"
          "b.txt",
          2, 0, 0},
         0,
         0},
        {{"\\\xed\xa0\x80.txt", 2, 0, 0}, 0, 0},
        {{"\\truncated\xe2\x82", 2, 0, 0}, 0, 0},
    };
    std::vector<TFixtureEntry> before, after;
    for (const Row& r : rows) {
        before.push_back(r.Before);
        // Name and size are carried over, so both archives have their records at the same offsets
        // and can differ only in flag bytes.
        after.push_back({r.Before.Name, r.Before.DataSize, r.LocalAfter, r.CentralAfter});
    }
    for (const TLayout& layout : Layouts) {
        SCOPED_TRACE(layout.Name);
        TMemoryArchive archive(Build(before, layout).Bytes);
        FlagUtf8Names(archive);
        // EXPECT_TRUE reports just the failed comparison; EXPECT_EQ would print both archives,
        // each over 300,000 bytes.
        EXPECT_TRUE(archive.Bytes == Build(after, layout).Bytes);
    }
}

TEST(BackupUtf8FlagTest, LeavesAnArchiveWithoutEntriesAlone)
{
    for (const TLayout& layout : Layouts) {
        SCOPED_TRACE(layout.Name);
        // Without entries the directory is empty and starts at offset 0, and the layout with ZIP64
        // offsets yields the same bytes as the classic one.
        const std::string bytes = Build({}, layout).Bytes;
        TMemoryArchive archive(bytes);
        FlagUtf8Names(archive);
        EXPECT_TRUE(archive.Bytes == bytes);
    }
}

TEST(BackupUtf8FlagTest, RaisesTheFirstInconsistency)
{
    // In the classic layout the local headers start at 0, 46 and 92 and the directory at 125.
    // Entry 1 ends exactly where entry 2 starts, so a size of 11 instead of 10 is enough to
    // overlap. The ZIP64 rows rely on the first two names being six bytes long.
    const std::vector<TFixtureEntry> entries = {{"\\a.txt", 10, 0, 0}, {"\\b.txt", 10, 0, 0}, {"\\c\\", 0, 0, 0}};
    const TLayout classic = Layouts[0];
    const TLayout zip64 = Layouts[3];
    struct Row {
        const char* Name;
        // Refers to one of the two local copies above, which outlive the table.
        const TLayout& Layout;
        std::function<void(TFixture&)> Damage;
        const char* Mentions;
    };
    // In the ZIP64 rows, 46 + 6 + 11 passes the fixed header, the name, the 9-byte first extra
    // field and the ZIP64 field's id to reach its length; + 13 reaches the offset it holds. The
    // locator takes the 20 bytes before a.End, with its offset at a.End - 12 and its disk count at
    // a.End - 4.
    const Row rows[] = {
        {"too short", classic, [](TFixture& a) { a.Bytes = "PK\x05\x06"; }, "too short"},
        {"no end record", classic, [](TFixture& a) { Put(a.Bytes, a.End, 0x06054b51, 4); }, "no end record"},
        {"the comment's length is wrong", classic, [](TFixture& a) { Put(a.Bytes, a.End + 20, 1, 2); },
         "no end record"},
        {"another disk", classic, [](TFixture& a) { Put(a.Bytes, a.End + 4, 1, 2); }, "another disk"},
        {"the two counts differ", classic, [](TFixture& a) { Put(a.Bytes, a.End + 8, 2, 2); }, "counts"},
        {"the directory starts later", classic, [](TFixture& a) { Put(a.Bytes, a.End + 16, a.Directory + 1, 4); },
         "does not end where"},
        {"the directory starts beyond the end", classic, [](TFixture& a) { Put(a.Bytes, a.End + 16, Max32 - 1, 4); },
         "does not end where"},
        {"an entry too many", classic,
         [](TFixture& a) {
             // Both counts change together, since counts that differ are an error of their own.
             // The directory has 52 + 52 + 49 = 153 bytes, but four headers need at least 4 * 46 =
             // 184.
             Put(a.Bytes, a.End + 8, 4, 2);
             Put(a.Bytes, a.End + 10, 4, 2);
         },
         "too small for its entries"},
        {"an entry too few", classic,
         [](TFixture& a) {
             // Two entries fill 104 of the 153 bytes, which leaves 49 that no entry accounts for.
             Put(a.Bytes, a.End + 8, 2, 2);
             Put(a.Bytes, a.End + 10, 2, 2);
         },
         "holds more than its 2 entries"},
        {"a central header without signature", classic, [](TFixture& a) { a.Bytes[a.Central[1]] = 'X'; },
         "entry 2 has no central header signature"},
        {"a name running past the directory", classic, [](TFixture& a) { Put(a.Bytes, a.Central[2] + 28, 200, 2); },
         "entry 3 runs past"},
        {"a local header beyond the data", classic,
         [](TFixture& a) { Put(a.Bytes, a.Central[2] + 42, a.Directory - 10, 4); }, "entry 3 points outside"},
        {"data running into the directory", classic,
         [](TFixture& a) { Put(a.Bytes, a.Central[1] + 20, a.Directory, 4); }, "entry 2 points outside"},
        {"a local extra field running into the directory", classic,
         [](TFixture& a) { Put(a.Bytes, a.Local[2] + 28, 100, 2); }, "entry 3 has data running into"},
        {"a local header without signature", classic, [](TFixture& a) { a.Bytes[a.Local[1] + 3] = 9; },
         "entry 2 points to no local header"},
        {"another name in the local header", classic, [](TFixture& a) { a.Bytes[a.Local[1] + 31] = 'x'; },
         "entry 2 has another name"},
        {"another name length in the local header", classic, [](TFixture& a) { Put(a.Bytes, a.Local[1] + 26, 5, 2); },
         "entry 2 has another name"},
        {"two entries in one place", classic, [](TFixture& a) { Put(a.Bytes, a.Central[1] + 42, a.Local[0], 4); },
         "overlaps"},
        {"an entry inside another's data", classic, [](TFixture& a) { Put(a.Bytes, a.Central[0] + 20, 11, 4); },
         "overlaps"},
        {"an entry on another disk", classic, [](TFixture& a) { Put(a.Bytes, a.Central[0] + 34, 1, 2); },
         "entry 1 lies on another disk"},
        {"no ZIP64 extra field for a marked offset", classic,
         [](TFixture& a) { Put(a.Bytes, a.Central[1] + 42, Max32, 4); }, "entry 2 lacks the ZIP64 extra field"},
        {"a ZIP64 extra field too short", zip64, [](TFixture& a) { Put(a.Bytes, a.Central[1] + 46 + 6 + 11, 4, 2); },
         "entry 2 has a ZIP64 extra field too short"},
        {"an extra field running past its block", zip64,
         [](TFixture& a) { Put(a.Bytes, a.Central[0] + 46 + 6 + 11, 9, 2); }, "entry 1 has a damaged extra field"},
        {"a ZIP64 offset beyond the data", zip64,
         [](TFixture& a) { Put(a.Bytes, a.Central[0] + 46 + 6 + 13, a.Directory + 1, 8); }, "entry 1 points outside"},
        {"a locator pointing before the record", zip64,
         [](TFixture& a) { Put(a.Bytes, a.End - 12, a.Zip64End - 4, 8); }, "no ZIP64 end record where"},
        {"a locator pointing past the end", zip64, [](TFixture& a) { Put(a.Bytes, a.End - 12, a.End, 8); },
         "locator points outside"},
        {"a locator naming another disk", zip64, [](TFixture& a) { Put(a.Bytes, a.End - 4, 2, 4); }, "another disk"},
        {"a ZIP64 record of another length", zip64, [](TFixture& a) { Put(a.Bytes, a.Zip64End + 4, 40, 8); },
         "does not reach its locator"},
        {"ZIP64 counts that differ", zip64, [](TFixture& a) { Put(a.Bytes, a.Zip64End + 24, 2, 8); }, "counts"},
        {"a ZIP64 directory that starts later", zip64,
         [](TFixture& a) { Put(a.Bytes, a.Zip64End + 48, a.Directory + 1, 8); }, "does not end where"},
        {"the two end records disagree", zip64, [](TFixture& a) { Put(a.Bytes, a.End + 10, 2, 2); }, "disagree"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        // Built anew for each row, so that no damage carries over to the next.
        TFixture fixture = Build(entries, r.Layout);
        r.Damage(fixture);
        TMemoryArchive archive(fixture.Bytes);
        try {
            FlagUtf8Names(archive);
            // Does not throw, so the remaining rows still run.
            ADD_FAILURE() << "no error raised";
        } catch (const EBackupError& e) {
            // Looks for a part of the message, so its wording may change around that part. The
            // number in it shows that the right entry was blamed.
            EXPECT_NE(std::string(e.what()).find(r.Mentions), std::string::npos) << e.what();
        }
    }
}
} // namespace
