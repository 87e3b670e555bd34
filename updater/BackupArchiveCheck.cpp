/*
 * Reads a ZIP archive back from disk and compares it with a listing of files and folders,
 * reporting the first fault as text. VerifyBackupArchive opens the file and CheckArchive drives
 * the rest: the end records give the place and size of the central directory, whose headers are
 * then taken one by one. For each header the facts are read, the name is looked up in the listing,
 * and the local header and data are read back with their CRC. Names outside the listing are
 * compared among themselves at the end, and listed names that never came up count as missing.
 * Offsets and sizes read from the file are checked against known bounds before they are used to
 * read further, so the order of the checks matters.
 */
#include "BackupArchiveCheck.h"

#include "BackupFileSystem.h"

#include <zlib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace {
// Large enough for the largest central or local header (46 bytes and three fields of up to
// 65,535 bytes each), so that every header lies whole in one block.
constexpr std::size_t BlockSize = 256 << 10;
constexpr std::size_t InflateBlockSize = 64 << 10;
constexpr std::uint16_t Max16 = 0xFFFF;
constexpr std::uint32_t Max32 = 0xFFFFFFFF;
constexpr std::size_t EndSize = 22;
constexpr std::size_t Zip64LocatorSize = 20;
constexpr std::size_t Zip64EndSize = 56;
constexpr std::size_t CentralSize = 46;
constexpr std::size_t LocalSize = 30;
constexpr std::uint16_t Encrypted = 0x1;
constexpr std::uint16_t DataDescriptor = 0x8;
constexpr std::uint16_t Utf8Names = 0x800;
constexpr std::uint16_t Stored = 0;
constexpr std::uint16_t Deflated = 8;

// The Get functions assemble little-endian numbers byte by byte, so they need no alignment and do
// not depend on the processor's byte order: the bytes 34 12 give 0x1234.
std::uint16_t Get16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t Get32(const unsigned char* p)
{
    // The upper half is widened before the shift; a 16-bit value would be promoted to a signed
    // int, which 0xFFFF << 16 overflows.
    return Get16(p) | static_cast<std::uint32_t>(Get16(p + 2)) << 16;
}
std::uint64_t Get64(const unsigned char* p)
{
    // Shifting a 32-bit value by 32 is undefined, hence the cast before the shift.
    return Get32(p) | static_cast<std::uint64_t>(Get32(p + 4)) << 32;
}

// Continues a running CRC. The size is narrowed to zlib's uInt, which the callers respect by
// passing at most one block.
std::uint32_t Crc(std::uint32_t crc, const unsigned char* data, std::size_t size)
{
    return static_cast<std::uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
}

// The archive, read at any offset.
class TArchiveFile {
public:
    TArchiveFile() = default;
    ~TArchiveFile();
    TArchiveFile(const TArchiveFile&) = delete;
    TArchiveFile& operator=(const TArchiveFile&) = delete;

    bool Open(const TNativePath& path, std::error_code& error);
    // The size as it was at Open; the offsets computed later rely on it.
    std::uint64_t Size() const { return _size; }
    // Reads all `size` bytes at `offset`; false with `error` set, also when the file ends first.
    bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size, std::error_code& error);

private:
#ifdef _WIN32
    HANDLE _handle = INVALID_HANDLE_VALUE;
#else
    int _fd = -1;
#endif
    std::uint64_t _size = 0;
};

#ifdef _WIN32
TArchiveFile::~TArchiveFile()
{
    if (_handle != INVALID_HANDLE_VALUE)
        CloseHandle(_handle);
}

bool TArchiveFile::Open(const TNativePath& path, std::error_code& error)
{
    // Sharing for reading alone makes the open fail while another handle has the file open for
    // writing, and keeps writers out during the check.
    _handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    LARGE_INTEGER size;
    // When only the size query fails the handle stays set, and the destructor closes it.
    if (_handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(_handle, &size)) {
        error.assign(static_cast<int>(GetLastError()), std::system_category());
        return false;
    }
    _size = static_cast<std::uint64_t>(size.QuadPart);
    return true;
}

bool TArchiveFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size, std::error_code& error)
{
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        // The offset travels with each call in the OVERLAPPED, split into two halves: 0x100000010
        // becomes OffsetHigh 1 and Offset 0x10. No file pointer has to be set first.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & Max32);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD read = 0;
        // ReadFile counts in a DWORD, so a larger request is cut into pieces of at most 1 GiB, and
        // the loop fetches the rest.
        if (!ReadFile(_handle, bytes, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &read, &at)) {
            error.assign(static_cast<int>(GetLastError()), std::system_category());
            return false;
        }
        // A read of nothing means the file ended before `size` bytes; without this exit the loop
        // would not end.
        if (read == 0) {
            error = std::make_error_code(std::errc::io_error);
            return false;
        }
        bytes += read;
        offset += read;
        size -= read;
    }
    return true;
}
#else
TArchiveFile::~TArchiveFile()
{
    if (_fd >= 0)
        ::close(_fd);
}

bool TArchiveFile::Open(const TNativePath& path, std::error_code& error)
{
    _fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat facts;
    if (_fd < 0 || ::fstat(_fd, &facts) != 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    _size = static_cast<std::uint64_t>(facts.st_size);
    return true;
}

bool TArchiveFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size, std::error_code& error)
{
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        // pread may return fewer bytes than asked, so the loop goes on from where it stopped; a
        // call interrupted by a signal is simply repeated.
        const ssize_t read = ::pread(_fd, bytes, size, static_cast<off_t>(offset));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0) {
            error.assign(errno, std::generic_category());
            return false;
        }
        if (read == 0) {
            error = std::make_error_code(std::errc::io_error);
            return false;
        }
        bytes += read;
        offset += static_cast<std::uint64_t>(read);
        size -= static_cast<std::size_t>(read);
    }
    return true;
}
#endif

// Where the central directory lies and how many entries it holds, by the end records.
struct TArchiveEnd {
    std::uint64_t Entries = 0;
    std::uint64_t CentralOffset = 0;
    std::uint64_t CentralSize = 0;
};

// Finds the end record (and the ZIP64 ones it needs) and checks that the central directory ends
// where they begin; the fault when it does not.
std::string ReadEnd(TArchiveFile& file, TArchiveEnd& end)
{
    std::error_code error;
    // The end record is followed by a comment whose length is a 16-bit number, so the record can
    // start at most 22 + 65,535 = 65,557 bytes before the end of the file.
    const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), EndSize + Max16));
    std::vector<unsigned char> tail(tailSize);
    if (!file.ReadAt(file.Size() - tailSize, tail.data(), tailSize, error))
        return "cannot read its end: " + error.message();
    // The last end record whose comment reaches exactly to the end of the file.
    std::size_t at = tailSize;
    // Searches backwards from the last place a whole record fits: with a tail of 100 bytes the
    // first index tried is 78. A file shorter than 22 bytes gets no try and is reported as having
    // no end record.
    for (std::size_t i = tailSize < EndSize ? 0 : tailSize - EndSize + 1; i-- > 0;) {
        // The signature alone may also occur inside a comment or in data; the comment length must
        // fit the rest of the file as well.
        if (Get32(&tail[i]) == 0x06054B50 && i + EndSize + Get16(&tail[i + 20]) == tailSize) {
            at = i;
            break;
        }
    }
    if (at == tailSize)
        return "it has no end record: no ZIP archive, or one cut short";
    const unsigned char* record = &tail[at];
    const std::uint64_t endOffset = file.Size() - tailSize + at;
    const std::uint16_t count = Get16(record + 10);
    // This disk, the central directory's disk and the entries on this disk: in an archive of one
    // piece the first two are 0 and the last equals the total.
    if (Get16(record + 4) != 0 || Get16(record + 6) != 0 || Get16(record + 8) != count)
        return "it spans several disks";
    end.Entries = count;
    end.CentralSize = Get32(record + 12);
    end.CentralOffset = Get32(record + 16);
    std::uint64_t centralEnd = endOffset;

    unsigned char locator[Zip64LocatorSize];
    // The ZIP64 locator, when there is one, lies directly before the end record. `error` is still
    // clear here, so afterwards it tells a failed read from a mere absence of the locator.
    const bool zip64 = endOffset >= Zip64LocatorSize &&
                       file.ReadAt(endOffset - Zip64LocatorSize, locator, sizeof locator, error) &&
                       Get32(locator) == 0x07064B50;
    if (error)
        return "cannot read its end: " + error.message();
    if (zip64) {
        const std::uint64_t zip64End = Get64(locator + 8);
        unsigned char record64[Zip64EndSize];
        // The ZIP64 end record must fit whole between its offset and the locator. The first
        // comparison keeps the subtraction in the second from wrapping around.
        if (Get32(locator + 4) != 0 || zip64End > endOffset - Zip64LocatorSize ||
            endOffset - Zip64LocatorSize - zip64End < Zip64EndSize)
            return "its ZIP64 end locator points past its ZIP64 end record's place";
        if (!file.ReadAt(zip64End, record64, sizeof record64, error))
            return "cannot read its ZIP64 end record: " + error.message();
        if (Get32(record64) != 0x06064B50)
            return "its ZIP64 end record is missing where the locator points";
        if (Get32(record64 + 16) != 0 || Get32(record64 + 20) != 0 || Get64(record64 + 24) != Get64(record64 + 32))
            return "it spans several disks";
        const std::uint64_t entries = Get64(record64 + 32);
        const std::uint64_t size = Get64(record64 + 40);
        const std::uint64_t offset = Get64(record64 + 48);
        // A field of the old end record either is saturated, which refers to the ZIP64 record, or
        // must give the same value as that record.
        if ((count != Max16 && count != entries) || (end.CentralSize != Max32 && end.CentralSize != size) ||
            (end.CentralOffset != Max32 && end.CentralOffset != offset))
            return "its end record and its ZIP64 end record disagree";
        end.Entries = entries;
        end.CentralSize = size;
        end.CentralOffset = offset;
        // With ZIP64 the central directory is followed by the ZIP64 end record, so it has to end
        // there and not at the old end record.
        centralEnd = zip64End;
    } else if (count == Max16 || end.CentralSize == Max32 || end.CentralOffset == Max32) {
        return "its end record needs a ZIP64 end record, which is missing";
    }
    // A directory of 200 bytes at offset 1,000 must be followed by an end record at 1,200. The
    // offset is compared first so that the difference cannot wrap, and TCentralReader can then
    // rely on offset plus size lying within the file.
    if (end.CentralOffset > centralEnd || centralEnd - end.CentralOffset != end.CentralSize)
        return "its central directory (" + std::to_string(end.CentralSize) + " bytes at " +
               std::to_string(end.CentralOffset) + ") does not end where its end records begin";
    return {};
}

// The central directory, handed out one whole header at a time from a block of bounded size.
class TCentralReader {
public:
    // The block starts out empty at the directory's first byte, so the first call of Next reads it
    // in.
    TCentralReader(TArchiveFile& file, const TArchiveEnd& end)
        : _file(file), _block(new unsigned char[BlockSize]), _blockOffset(end.CentralOffset),
          _end(end.CentralOffset + end.CentralSize)
    {
    }

    // To be asked before Next, which reports a cut header when no bytes are left.
    bool AtEnd() const { return _blockOffset + _begin == _end; }
    // Where the header Next returned last lies in the file.
    std::uint64_t Offset() const { return _headerOffset; }
    // The next header, valid until the next call; null with the fault in `failure`.
    const unsigned char* Next(std::string& failure)
    {
        // Taken before Have moves the block; the sum stays the same, but both of its parts change.
        _headerOffset = _blockOffset + _begin;
        // The fixed part comes first, because its three length fields tell how long the whole
        // header is.
        if (!Have(CentralSize, failure))
            return nullptr;
        const unsigned char* header = &_block[_begin];
        if (Get32(header) != 0x02014B50) {
            failure = "a central header's signature is wrong";
            return nullptr;
        }
        const std::size_t size = CentralSize + Get16(header + 28) + Get16(header + 30) + Get16(header + 32);
        if (!Have(size, failure))
            return nullptr;
        // The second Have may have moved the header to the start of the block, so the pointer is
        // taken anew.
        header = &_block[_begin];
        _begin += size;
        return header;
    }

private:
    // True when the block holds `size` bytes from _begin on, read in as needed.
    bool Have(std::size_t size, std::string& failure)
    {
        std::size_t held = _filled - _begin;
        if (held >= size)
            return true;
        // The unread rest moves to the front to make room. With _begin at 262,100 of 262,144
        // bytes, 44 are held, too few for a header's 46; they move to 0 and up to 262,100 more
        // follow them. The ranges may overlap, hence memmove.
        std::memmove(_block.get(), &_block[_begin], held);
        _blockOffset += _begin;
        _begin = 0;
        // Stops at the end of the central directory, so bytes of the end records are not taken for
        // a header.
        const auto more =
            static_cast<std::size_t>(std::min<std::uint64_t>(BlockSize - held, _end - _blockOffset - held));
        std::error_code error;
        if (!_file.ReadAt(_blockOffset + held, &_block[held], more, error)) {
            failure = "cannot read its central directory: " + error.message();
            return false;
        }
        _filled = held + more;
        if (_filled < size) {
            failure = "its central directory ends inside a header";
            return false;
        }
        return true;
    }

    TArchiveFile& _file;
    std::unique_ptr<unsigned char[]> _block;
    // The block holds the file's bytes from _blockOffset on, _filled of them; the next header
    // starts at _begin.
    std::uint64_t _blockOffset;
    std::size_t _begin = 0;
    std::size_t _filled = 0;
    const std::uint64_t _end;
    std::uint64_t _headerOffset = 0;
};

// Fills those of `values` that are saturated, in order, from the ZIP64 field (id 1) of the extra
// fields; false when one is needed and the field is missing, too short or the fields malformed.
bool TakeZip64(const unsigned char* extra, std::size_t size, std::initializer_list<std::uint64_t*> values,
               std::initializer_list<std::uint64_t> saturated)
{
    // `values` and `saturated` run in parallel and must be equally long. When no value is
    // saturated the extra fields are not looked at, so malformed ones go unreported.
    bool needed = false;
    auto limit = saturated.begin();
    for (std::uint64_t* value : values)
        needed |= *value == *limit++;
    if (!needed)
        return true;
    // Each extra field is a 2-byte id, a 2-byte length and that many bytes of data.
    for (std::size_t at = 0; at + 4 <= size;) {
        const std::size_t length = Get16(extra + at + 2);
        if (at + 4 + length > size)
            return false;
        if (Get16(extra + at) == 1) {
            std::size_t used = 0;
            limit = saturated.begin();
            for (std::uint64_t* value : values) {
                // The field holds just the values that are saturated, without gaps: with a
                // saturated size and a compressed size of 100, its first 8 bytes are the size and
                // the compressed size stays as it is.
                if (*value != *limit++)
                    continue;
                if (used + 8 > length)
                    return false;
                *value = Get64(extra + at + 4 + used);
                used += 8;
            }
            return true;
        }
        at += 4 + length;
    }
    return false;
}

// One entry as its central header tells it.
struct TCentralEntry {
    // Points into the block of TCentralReader, so it is valid until that reader's next call of
    // Next.
    std::string_view Name;
    std::uint16_t Flags = 0;
    std::uint16_t Method = 0;
    // Time and date as the four raw bytes of the header; they are compared with the local header's
    // and not converted.
    std::uint32_t DosTime = 0;
    std::uint32_t Crc = 0;
    std::uint64_t CompressedSize = 0;
    std::uint64_t Size = 0;
    std::uint64_t LocalOffset = 0;
};

// ZIP marks a folder by a slash at the end of its name; a backslash is accepted too. In UTF-8
// neither byte occurs inside a longer character, so looking at the last byte is enough.
bool IsFolderName(std::string_view name)
{
    return !name.empty() && (name.back() == '\\' || name.back() == '/');
}

// The 64-bit FNV-1a hash over the name's bytes. It serves the table of listed names and the search
// for shared names, which both compare the names themselves when hashes agree.
std::uint64_t NameHash(std::string_view name)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}

// The listed files and folders by name, without copying a name: their indices (files first,
// then folders) in an open-addressing table.
class TListedNames {
public:
    static constexpr std::size_t None = ~std::size_t(0);

    explicit TListedNames(const TBackupListing& listing) : _listing(listing)
    {
        // A power of two, so that a mask can replace the division, and at least twice the number
        // of names, so that free slots remain to end each probe: 100 names get 256 slots.
        std::size_t slots = 16;
        while (slots < 2 * Count())
            slots *= 2;
        _slots.assign(slots, 0);
        for (std::size_t i = 0; i < Count(); ++i) {
            std::size_t slot = NameHash(At(i).Name) & (_slots.size() - 1);
            while (_slots[slot] != 0)
                slot = (slot + 1) & (_slots.size() - 1);
            // Stored as index + 1, since 0 marks a free slot.
            _slots[slot] = static_cast<std::uint32_t>(i + 1);
        }
    }
    std::size_t Count() const { return _listing.Files.size() + _listing.Folders.size(); }
    const TBackupEntry& At(std::size_t index) const
    {
        return index < _listing.Files.size() ? _listing.Files[index] : _listing.Folders[index - _listing.Files.size()];
    }
    std::size_t Find(std::string_view name) const
    {
        // Follows the same path as the insertion; the first free slot proves that the name is not
        // listed.
        for (std::size_t slot = NameHash(name) & (_slots.size() - 1); _slots[slot] != 0;
             slot = (slot + 1) & (_slots.size() - 1)) {
            if (At(_slots[slot] - 1).Name == name)
                return _slots[slot] - 1;
        }
        return None;
    }

private:
    // Referenced and not copied: the listing must outlive the table and stay unchanged, as the
    // slots refer to it by index.
    const TBackupListing& _listing;
    std::vector<std::uint32_t> _slots;
};

// Reads the archive back entry by entry.
class TArchiveReader {
public:
    // The start of the central directory is the upper bound for each local header and its data.
    explicit TArchiveReader(TArchiveFile& file, std::uint64_t centralOffset)
        : _file(file), _centralOffset(centralOffset), _block(new unsigned char[BlockSize]),
          _inflated(new unsigned char[InflateBlockSize])
    {
    }

    // The fault of the entry whose central header this is; its facts in `entry`.
    std::string ReadCentral(const unsigned char* header, TCentralEntry& entry) const
    {
        const std::size_t nameSize = Get16(header + 28);
        entry.Name = std::string_view(reinterpret_cast<const char*>(header) + CentralSize, nameSize);
        entry.Flags = Get16(header + 8);
        entry.Method = Get16(header + 10);
        entry.DosTime = Get32(header + 12);
        entry.Crc = Get32(header + 16);
        entry.CompressedSize = Get32(header + 20);
        entry.Size = Get32(header + 24);
        entry.LocalOffset = Get32(header + 42);
        const std::string name(entry.Name);
        if (Get16(header + 34) != 0)
            return name + " lies on another disk";
        // The pointers stand in the order in which the ZIP64 field holds its values: size,
        // compressed size, offset. The checks below need the real sizes, so this comes before
        // them.
        if (!TakeZip64(header + CentralSize + nameSize, Get16(header + 30),
                       {&entry.Size, &entry.CompressedSize, &entry.LocalOffset}, {Max32, Max32, Max32}))
            return name + " lacks the ZIP64 field its central header needs";
        if ((entry.Flags & Encrypted) != 0)
            return name + " is encrypted";
        // Names are compared byte for byte with the listing, which requires a known encoding.
        if ((entry.Flags & Utf8Names) == 0)
            return name + " is not marked as having a UTF-8 name";
        if (entry.Method != Stored && entry.Method != Deflated)
            return name + " uses compression method " + std::to_string(entry.Method) + ", which cannot be read back";
        if (entry.Method == Stored && entry.CompressedSize != entry.Size)
            return name + " is stored in " + std::to_string(entry.CompressedSize) + " bytes but holds " +
                   std::to_string(entry.Size);
        if (IsFolderName(entry.Name) && entry.Size != 0)
            return "the folder entry " + name + " holds data";
        return {};
    }

    // The fault of the entry's local header or data; checks that the header agrees with the
    // central one and that the data read back has the entry's size and CRC.
    std::string ReadLocal(const TCentralEntry& entry)
    {
        const std::string name(entry.Name);
        // From here on the header's fixed 30 bytes are known to lie before the central directory,
        // and the subtractions below cannot wrap.
        if (entry.LocalOffset > _centralOffset || _centralOffset - entry.LocalOffset < LocalSize)
            return name + "'s local header lies past the start of the central directory";
        // The header and the data are read at once, the header taken as long as the writer
        // makes it (a ZIP64 field at most) and read again when it is longer.
        const std::uint64_t room = std::min<std::uint64_t>(_centralOffset - entry.LocalOffset, BlockSize);
        const std::uint64_t data = std::min(entry.CompressedSize, room);
        // The 20 bytes are a ZIP64 field: 4 of id and length and two 8-byte sizes. A 10-byte name
        // with 1,000 bytes of data takes one read of 30 + 10 + 20 + 1,000 = 1,060 bytes, less when
        // the room is smaller.
        std::size_t held =
            static_cast<std::size_t>(std::min<std::uint64_t>(room, LocalSize + entry.Name.size() + 20 + data));
        std::error_code error;
        if (!_file.ReadAt(entry.LocalOffset, _block.get(), held, error))
            return "cannot read " + name + ": " + error.message();
        const unsigned char* header = _block.get();
        const std::size_t nameSize = Get16(header + 26);
        const std::size_t extraSize = Get16(header + 28);
        const std::size_t headerSize = LocalSize + nameSize + extraSize;
        if (Get32(header) != 0x04034B50)
            return name + "'s local header's signature is wrong";
        if (headerSize > held && held < room) {
            held = static_cast<std::size_t>(std::min<std::uint64_t>(room, headerSize + data));
            if (!_file.ReadAt(entry.LocalOffset, _block.get(), held, error))
                return "cannot read " + name + ": " + error.message();
        }
        // A header has at most 30 + 2 * 65,535 = 131,100 bytes and so fits the block; if it is
        // still not held whole, the central directory begins too early for it.
        if (headerSize > held)
            return name + "'s local header runs into the central directory";
        if (std::string_view(reinterpret_cast<const char*>(header) + LocalSize, nameSize) != entry.Name ||
            Get16(header + 6) != entry.Flags || Get16(header + 8) != entry.Method ||
            Get32(header + 10) != entry.DosTime)
            return name + "'s local header disagrees with its central header";
        // With a data descriptor the sizes and the CRC follow the data and the local header need
        // not hold them, so they are not compared; the data is still checked against the central
        // header.
        if ((entry.Flags & DataDescriptor) == 0) {
            std::uint64_t compressed = Get32(header + 18);
            std::uint64_t size = Get32(header + 22);
            if (!TakeZip64(header + LocalSize + nameSize, extraSize, {&size, &compressed}, {Max32, Max32}))
                return name + " lacks the ZIP64 field its local header needs";
            if (Get32(header + 14) != entry.Crc || compressed != entry.CompressedSize || size != entry.Size)
                return name + "'s local header disagrees with its central header";
        }
        // Keeps the reads of ReadData in front of the central directory; headerSize is within the
        // room by now.
        if (_centralOffset - entry.LocalOffset - headerSize < entry.CompressedSize)
            return name + "'s data runs into the central directory";
        return ReadData(entry, name, headerSize, held);
    }

private:
    // Reads the entry's data, the block holding `held` bytes from its local header on.
    std::string ReadData(const TCentralEntry& entry, const std::string& name, std::size_t at, std::size_t held)
    {
        z_stream stream{};
        const bool deflated = entry.Method == Deflated;
        // Negative window bits select raw deflate data, as ZIP entries have no zlib header or
        // checksum around them.
        if (deflated && inflateInit2(&stream, -MAX_WBITS) != Z_OK)
            return "cannot read " + name + " back: " + (stream.msg != nullptr ? stream.msg : "no memory");
        // Frees the inflate state on each way out. For a stored entry it holds null, and
        // inflateEnd is not called.
        const std::unique_ptr<z_stream, int (*)(z_stream*)> ender(deflated ? &stream : nullptr, inflateEnd);
        std::uint32_t crc = Crc(0, nullptr, 0);
        std::uint64_t produced = 0;
        std::uint64_t left = entry.CompressedSize;
        // Where the file goes on after the bytes already in the block.
        std::uint64_t next = entry.LocalOffset + held;
        // Stored data has no end mark of its own, so it counts as ended from the start.
        bool ended = !deflated;
        for (;;) {
            // The first block may hold bytes beyond the entry's data, since the header was assumed
            // to be as long as possible; `left` cuts them off. The piece may also be empty when
            // the block ends with the header.
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, held - at));
            if (!deflated) {
                crc = Crc(crc, &_block[at], piece);
                produced += piece;
            } else {
                stream.next_in = &_block[at];
                stream.avail_in = static_cast<uInt>(piece);
                while (stream.avail_in > 0 && !ended) {
                    stream.next_out = _inflated.get();
                    stream.avail_out = static_cast<uInt>(InflateBlockSize);
                    const int result = inflate(&stream, Z_NO_FLUSH);
                    if (result != Z_OK && result != Z_STREAM_END)
                        return name + "'s compressed data is damaged";
                    const std::size_t out = InflateBlockSize - stream.avail_out;
                    crc = Crc(crc, _inflated.get(), out);
                    produced += out;
                    ended = result == Z_STREAM_END;
                }
                // The deflate stream reached its end mark although the entry still has bytes: its
                // compressed size is too large.
                if (stream.avail_in > 0)
                    return name + "'s compressed data ends before its stored size";
            }
            left -= piece;
            if (left == 0)
                break;
            // Later blocks hold data alone and overwrite the local header, which is no longer
            // needed.
            held = static_cast<std::size_t>(std::min<std::uint64_t>(left, BlockSize));
            std::error_code error;
            if (!_file.ReadAt(next, _block.get(), held, error))
                return "cannot read " + name + " back: " + error.message();
            next += held;
            at = 0;
        }
        if (!ended)
            return name + "'s compressed data is cut short";
        // The size is compared before the CRC, so that a wrong length is reported as such.
        if (produced != entry.Size)
            return name + " reads back " + std::to_string(produced) + " bytes, not " + std::to_string(entry.Size);
        if (crc != entry.Crc)
            return name + "'s data does not match its CRC";
        return {};
    }

    TArchiveFile& _file;
    const std::uint64_t _centralOffset;
    std::unique_ptr<unsigned char[]> _block;
    std::unique_ptr<unsigned char[]> _inflated;
};

// The first name two entries share, among those not listed; each was kept as its hash and where
// its central header lies, and candidates are read back from the file to compare.
std::string SharedName(TArchiveFile& file, std::vector<std::pair<std::uint64_t, std::uint64_t>>& unlisted)
{
    // Sorting by hash brings entries with equal hashes next to each other, so neighbours are
    // compared and few names need reading again.
    std::sort(unlisted.begin(), unlisted.end());
    const auto nameAt = [&](std::uint64_t offset, std::string& name) {
        unsigned char header[CentralSize];
        std::error_code error;
        if (!file.ReadAt(offset, header, sizeof header, error))
            return false;
        // The name follows the fixed 46 bytes of the central header, its length at offset 28.
        name.resize(Get16(header + 28));
        return file.ReadAt(offset + CentralSize, &name[0], name.size(), error);
    };
    std::string first, second;
    for (std::size_t i = 1; i < unlisted.size(); ++i) {
        if (unlisted[i].first != unlisted[i - 1].first)
            continue;
        if (!nameAt(unlisted[i - 1].second, first) || !nameAt(unlisted[i].second, second))
            return "cannot read its central directory again";
        // Equal hashes may belong to different names; the names themselves decide.
        if (first == second)
            return "two entries are named " + first;
    }
    return {};
}

// The first fault of the archive and its listing.
std::string CheckArchive(TArchiveFile& file, const TBackupListing& listing, TArchiveCheck& check)
{
    TArchiveEnd end;
    std::string failure = ReadEnd(file, end);
    if (!failure.empty())
        return failure;
    TCentralReader central(file, end);
    TArchiveReader reader(file, end.CentralOffset);
    const TListedNames listed(listing);
    // One mark per listed name, by its index in `listed`; it finds both names that come twice and
    // names that do not come at all.
    std::vector<bool> seen(listed.Count());
    std::vector<std::pair<std::uint64_t, std::uint64_t>> unlisted;
    while (!central.AtEnd()) {
        // Tested before the next header is taken, so an archive with surplus headers stops at the
        // first one too many.
        if (check.Entries == end.Entries)
            return "its central directory holds more entries than the " + std::to_string(end.Entries) +
                   " its end record counts";
        const unsigned char* header = central.Next(failure);
        if (header == nullptr)
            return failure + " (entry " + std::to_string(check.Entries + 1) + ")";
        TCentralEntry entry;
        failure = reader.ReadCentral(header, entry);
        if (!failure.empty())
            return failure;
        const std::size_t index = listed.Find(entry.Name);
        if (index == TListedNames::None) {
            // Entries outside the listing are no fault. They are kept as two numbers instead of
            // their names, which keeps memory small in large archives.
            unlisted.emplace_back(NameHash(entry.Name), central.Offset());
        } else {
            if (seen[index])
                return "two entries are named " + std::string(entry.Name);
            seen[index] = true;
            if (listed.At(index).Size != entry.Size)
                return std::string(entry.Name) + " holds " + std::to_string(entry.Size) + " bytes, the listed file " +
                       std::to_string(listed.At(index).Size);
        }
        // Must run before the next call of Next, as entry.Name points into the central reader's
        // block.
        failure = reader.ReadLocal(entry);
        if (!failure.empty())
            return failure;
        // Counted once an entry has passed its checks, so after a fault the totals cover the
        // entries before it.
        ++check.Entries;
        check.Bytes += entry.Size;
    }
    if (check.Entries != end.Entries)
        return "its end record counts " + std::to_string(end.Entries) + " entries, its central directory holds " +
               std::to_string(check.Entries);
    failure = SharedName(file, unlisted);
    if (!failure.empty())
        return failure;
    // Indices run over the files first and then the folders, so the first unseen one is the first
    // missing name in that order.
    const auto missing = std::find(seen.begin(), seen.end(), false);
    if (missing != seen.end())
        return listed.At(static_cast<std::size_t>(missing - seen.begin())).Name + " is missing";
    return {};
}
} // namespace

// Failures to open, faults found and exceptions thrown during the check all end up as text in
// `Failure`, with the archive's path in it. The entry and byte counts are filled as far as the
// check came.
TArchiveCheck VerifyBackupArchive(const std::filesystem::path& archivePath, const TBackupListing& listing)
{
    TArchiveCheck check;
    const std::string shown = archivePath.u8string();
    try {
        // Lives inside the try block, so the archive is closed again before the result is
        // returned.
        TArchiveFile file;
        std::error_code error;
        if (!file.Open(NativePath(shown), error)) {
            check.Failure = "cannot open " + shown + ": " + error.message();
            return check;
        }
        const std::string failure = CheckArchive(file, listing, check);
        if (!failure.empty())
            check.Failure = shown + ": " + failure;
    } catch (const std::exception& e) {
        // Catches what the check itself does not report, such as a failed allocation.
        check.Failure = "cannot read " + shown + " back: " + e.what();
    }
    return check;
}
