/*
 * Gives the backup tests throwaway folders on disk and an independent look into the archives they
 * produce. Paths are built from one random root: At gives the plain path, and Reach the form used
 * to read and write at any depth. ReadArchive takes names, data and attributes through libzip,
 * then adds the header flags that ReadHeaderFlags parses from the raw bytes, matched by entry
 * name. The helpers hold gtest checks of their own, so a bad archive fails the calling test even
 * if that test ignores the result.
 */
#include "BackupTestTree.h"

#include "BackupFileSystem.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

#ifdef _WIN32
#include <sys/utime.h>
#else
#include <utime.h>
#endif

namespace fs = std::filesystem;

namespace {
// Reads a little-endian number by starting at its highest byte: 50 4B 03 04 gives 0x04034b50. The
// cast keeps bytes above 0x7F from being sign-extended into the upper bits. The range from at to
// at + size must lie within bytes.
std::uint64_t Get(const std::string& bytes, std::size_t at, int size)
{
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The flags of each entry's local and central header, by name.
struct THeaderFlags {
    // Keyed by name, so two headers of the same name count once and the count checks in
    // ReadArchive fail.
    std::map<std::string, unsigned> Local;
    std::map<std::string, unsigned> Central;
};

// Walks the records one after another from byte 0, without using the offsets in the central
// directory. It therefore relies on the local headers lying back to back, with nothing before or
// between them.
THeaderFlags ReadHeaderFlags(const fs::path& archive)
{
    std::ifstream in(archive, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    const std::string bytes = read.str();
    THeaderFlags flags;
    std::size_t at = 0;
    // Testing at against the size first keeps the unsigned subtraction from wrapping when a wrong
    // length has carried at past the end.
    while (at < bytes.size() && bytes.size() - at >= 30 && Get(bytes, at, 4) == 0x04034b50) {
        const std::size_t nameSize = Get(bytes, at + 26, 2);
        const std::size_t extraSize = Get(bytes, at + 28, 2);
        const std::string name = bytes.substr(at + 30, nameSize);
        std::uint64_t dataSize = Get(bytes, at + 18, 4);
        // A ZIP64 local header keeps both sizes in its extra field, the compressed one second.
        for (std::size_t extra = at + 30 + nameSize; dataSize == 0xFFFFFFFF && extra < at + 30 + nameSize + extraSize;
             extra += 4 + Get(bytes, extra + 2, 2)) {
            // An extra field is a run of blocks, each with a 2-byte id, a 2-byte length and its
            // data. In the ZIP64 block, + 4 skips id and length and + 8 skips the uncompressed
            // size. Once dataSize is replaced, the loop condition ends the search.
            if (Get(bytes, extra, 2) == 0x0001)
                dataSize = Get(bytes, extra + 4 + 8, 8);
        }
        flags.Local[name] = static_cast<unsigned>(Get(bytes, at + 6, 2));
        EXPECT_EQ(flags.Local[name] & 0x8, 0u) << name << ": a data descriptor follows, the walk cannot go on";
        // For example, a name of 8 bytes, no extra field and 5 bytes of data put the next record
        // 30 + 8 + 0 + 5 = 43 bytes further on.
        at += 30 + nameSize + extraSize + dataSize;
    }
    // A central header has 46 fixed bytes and also a comment, whose length must be added to the
    // step. Its flags are at 8 instead of 6, because it holds one more version field.
    while (at < bytes.size() && bytes.size() - at >= 46 && Get(bytes, at, 4) == 0x02014b50) {
        const std::size_t nameSize = Get(bytes, at + 28, 2);
        flags.Central[bytes.substr(at + 46, nameSize)] = static_cast<unsigned>(Get(bytes, at + 8, 2));
        at += 46 + nameSize + Get(bytes, at + 30, 2) + Get(bytes, at + 32, 2);
    }
    // Either end record may follow, the ZIP64 one or the plain one of at least 22 bytes. Landing
    // exactly on it shows that every step of the walk had the right length.
    EXPECT_TRUE(at < bytes.size() && bytes.size() - at >= 22 &&
                (Get(bytes, at, 4) == 0x06064b50 || Get(bytes, at, 4) == 0x06054b50))
        << archive << ": no end record after the central directory, at " << at;
    return flags;
}
} // namespace

TTestFolder::TTestFolder()
{
    std::random_device random;
    // Two random numbers in the name keep test processes that run at the same time out of each
    // other's folders.
    _path = fs::temp_directory_path() / ("ks-backup-test-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(_path);
}

// std::filesystem cannot list or remove a tree deeper than 259 characters on Windows.
TTestFolder::~TTestFolder()
{
    // A destructor must not throw, so a folder that cannot be removed is left behind without a
    // word.
    std::error_code ignored;
    RemoveFolderTree(NativePath(Utf8()), ignored);
}

fs::path TTestFolder::At(const std::string& relative) const
{
    return _path / fs::u8path(relative).make_preferred();
}

fs::path TTestFolder::Reach(const std::string& relative) const
{
#ifdef _WIN32
    // Windows takes a path with this prefix as it stands and does not turn "/" into a backslash,
    // so it relies on At having done so with make_preferred.
    return L"\\\\?\\" + At(relative).native();
#else
    return At(relative);
#endif
}

void TTestFolder::Write(const std::string& relative, const std::string& bytes, std::time_t modTime) const
{
    const fs::path path = Reach(relative);
    fs::create_directories(path.parent_path());
    // The unnamed stream is closed at the end of this statement. That has to happen before the
    // time is set, since a later flush would change it again.
    std::ofstream(path, std::ios::binary) << bytes;
    if (modTime == 0)
        return;
#ifdef _WIN32
    struct __utimbuf64 times {
        modTime, modTime
    };
    ASSERT_EQ(_wutime64(path.c_str(), &times), 0);
#else
    struct utimbuf times {
        modTime, modTime
    };
    ASSERT_EQ(utime(path.c_str(), &times), 0);
#endif
}

void TTestFolder::MakeFolder(const std::string& relative) const
{
    fs::create_directories(Reach(relative));
}

std::string TTestFolder::Read(const std::string& relative) const
{
    std::ifstream in(Reach(relative), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool TTestFolder::Link(const std::string& relative, const fs::path& target) const
{
    std::error_code error;
    fs::create_directories(At(relative).parent_path(), error);
    fs::create_symlink(target, At(relative), error);
    // symlink_status looks at the link itself, so the answer does not depend on its target.
    return !error && fs::is_symlink(fs::symlink_status(At(relative), error));
}

std::tm LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm local{};
    // std::tm counts years from 1900 and months from 0: March 2016 is stored as 116 and 2.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applies; with 0, summer
    // times would come out an hour off where it does.
    local.tm_isdst = -1;
    return local;
}

std::time_t LocalSeconds(int year, int month, int day, int hour, int minute, int second)
{
    std::tm local = LocalTime(year, month, day, hour, minute, second);
    // The result depends on the time zone of the machine, so tests should compare it with other
    // local times and not with a fixed number.
    return std::mktime(&local);
}

std::vector<TArchiveEntry> ReadArchive(const fs::path& archive)
{
    std::vector<TArchiveEntry> entries;
    int error = 0;
    // ZIP_CHECKCONS makes the open fail when local headers and central directory disagree, which a
    // plain open would let pass.
    zip_t* zip = zip_open(archive.u8string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_NE(zip, nullptr) << "cannot open " << archive << ": libzip error " << error;
    // The gtest ASSERT macros cannot be used in a function that returns a value, hence the EXPECT
    // above and this separate way out.
    if (zip == nullptr)
        return entries;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        // ZIP_FL_ENC_RAW gives the name's bytes as stored, without libzip converting them from a
        // guessed encoding.
        EXPECT_EQ(zip_stat_index(zip, index, ZIP_FL_ENC_RAW, &stat), 0);
        TArchiveEntry entry;
        entry.Name = stat.name;
        entry.Method = stat.comp_method;
        entry.ModTime = stat.mtime;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        EXPECT_EQ(zip_file_get_external_attributes(zip, index, 0, &system, &attributes), 0);
        entry.HostSystem = system;
        entry.Attributes = attributes;
        entry.Data.resize(stat.size);
        zip_file_t* file = zip_fopen_index(zip, index, 0);
        EXPECT_NE(file, nullptr) << entry.Name;
        if (file != nullptr) {
            EXPECT_EQ(zip_fread(file, entry.Data.data(), stat.size), static_cast<zip_int64_t>(stat.size)) << entry.Name;
            EXPECT_EQ(zip_fclose(file), 0) << entry.Name << ": data does not match its CRC";
        }
        entries.push_back(std::move(entry));
    }
    zip_discard(zip);
    THeaderFlags flags = ReadHeaderFlags(archive);
    EXPECT_EQ(flags.Local.size(), entries.size()) << "local headers";
    EXPECT_EQ(flags.Central.size(), entries.size()) << "central headers";
    for (TArchiveEntry& entry : entries) {
        entry.LocalFlags = flags.Local[entry.Name];
        entry.CentralFlags = flags.Central[entry.Name];
    }
    return entries;
}

std::string DamageFirstLocalHeader(std::string archive)
{
    // The name follows the 30 bytes of the local header's fixed part; its first character is a backslash.
    constexpr std::size_t SecondNameByte = 31;
    EXPECT_GT(archive.size(), SecondNameByte);
    // Flipping 0x20 changes the case of an ASCII letter: "\tomcat" becomes "\Tomcat". The length
    // stays the same, so all offsets in the archive still hold.
    if (archive.size() > SecondNameByte)
        archive[SecondNameByte] ^= 0x20;
    return archive;
}

std::vector<std::string> EntryNames(const std::vector<TArchiveEntry>& entries)
{
    std::vector<std::string> names;
    for (const TArchiveEntry& entry : entries)
        names.push_back(entry.Name);
    return names;
}
