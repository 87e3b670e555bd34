/*
 * Sets the UTF-8 name bit in the headers of a finished ZIP archive by patching it in place.
 * FlagUtf8Names locates the central directory from the archive's end, reads it whole into memory
 * and turns it into one TEntry per header. It then visits the local headers in file order, several
 * to a read where they lie close together, and writes the central directory's changes last.
 * Whether a name is UTF-8 is decided once, from the central header, and holds for the local header
 * because the two names must be equal. Each failed check ends the pass with an exception through
 * Inconsistent.
 */
#include "BackupUtf8Flag.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {
using TBytes = std::vector<unsigned char>;

constexpr std::uint32_t LocalSignature = 0x04034b50;
constexpr std::uint32_t CentralSignature = 0x02014b50;
constexpr std::uint32_t EndSignature = 0x06054b50;
constexpr std::uint32_t Zip64EndSignature = 0x06064b50;
constexpr std::uint32_t Zip64LocatorSignature = 0x07064b50;
constexpr std::size_t LocalHeaderSize = 30;
constexpr std::size_t CentralHeaderSize = 46;
constexpr std::size_t EndSize = 22;
constexpr std::size_t Zip64EndSize = 56;
constexpr std::size_t Zip64LocatorSize = 20;
constexpr std::size_t MaxCommentSize = 0xFFFF;
// The ZIP64 end record counts its own length without the signature and this field.
constexpr std::uint64_t Zip64EndLeadSize = 12;
constexpr std::uint16_t Zip64ExtraId = 0x0001;
constexpr std::uint16_t Utf8NamesFlag = 0x800;
// In a classic field these two values can mean that the real value stands in a ZIP64 record or
// extra field, so they are compared as markers before the field is used.
constexpr std::uint16_t Max16 = 0xFFFF;
constexpr std::uint32_t Max32 = 0xFFFFFFFF;
// Local headers closer to each other than this are read and written back in one piece:
// copying a few kilobytes between them costs less than the extra system calls.
constexpr std::uint64_t MaxGapInPiece = 4 << 10;
// Bounds the memory for one read. A single header with its name takes at most 30 + 65,535 bytes,
// so it fits in a piece whatever its name's length.
constexpr std::uint64_t MaxPieceSize = 256 << 10;

// ZIP fields are little-endian and may start at odd offsets, so the getters put values together
// byte by byte instead of casting the pointer. The bytes 50 4B read as 0x4B50.
std::uint16_t Get16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t Get32(const unsigned char* p)
{
    return Get16(p) | static_cast<std::uint32_t>(Get16(p + 2)) << 16;
}
std::uint64_t Get64(const unsigned char* p)
{
    return Get32(p) | static_cast<std::uint64_t>(Get32(p + 4)) << 32;
}
void Put16(unsigned char* p, std::uint16_t value)
{
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

[[noreturn]] void Inconsistent(const std::string& what)
{
    throw EBackupError("the archive is inconsistent: " + what);
}

// Entries are indexed from 0 but counted from 1 in messages.
std::string EntryText(std::size_t index)
{
    return "central directory entry " + std::to_string(index + 1);
}

// A UTF-8 lead byte (matching Pattern under Mask): its sequence's length and the least code
// point that length may encode.
struct TUtf8Lead {
    unsigned char Mask;
    unsigned char Pattern;
    std::size_t Length;
    char32_t Least;
};
// The byte 0xC3 matches the first row, since 0xC3 & 0xE0 is 0xC0. A stray continuation byte such
// as 0x80 matches no row and makes the text invalid.
constexpr TUtf8Lead Utf8Leads[] = {{0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(const unsigned char* text, std::size_t size)
{
    for (std::size_t i = 0; i < size;) {
        if (text[i] < 0x80) {
            ++i;
            continue;
        }
        const auto lead = std::find_if(std::begin(Utf8Leads), std::end(Utf8Leads),
                                       [&](const TUtf8Lead& l) { return (text[i] & l.Mask) == l.Pattern; });
        // The test for no match must come first, since `lead` may not be dereferenced then. The
        // length test keeps the loop below from reading past a sequence cut off by the end of the
        // text.
        if (lead == std::end(Utf8Leads) || size - i < lead->Length)
            return false;
        // Keeps the lead byte's payload bits, and each continuation byte adds six more. For C3 A9,
        // 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 gives 0xE9.
        char32_t cp = text[i] & static_cast<unsigned char>(~lead->Mask);
        for (std::size_t k = 1; k < lead->Length; ++k) {
            if ((text[i + k] & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (text[i + k] & 0x3F);
        }
        // `Least` catches overlong forms: C0 80 decodes to 0, below the 0x80 that a two-byte
        // sequence must reach.
        if (cp < lead->Least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += lead->Length;
    }
    return true;
}

// Where the central directory lies and how many headers it holds.
struct TDirectory {
    std::uint64_t Offset = 0;
    std::uint64_t Size = 0;
    std::uint64_t Count = 0;
};

// A classic end record's field agrees with its ZIP64 counterpart, or says "see ZIP64".
bool Agrees(std::uint64_t classic, std::uint64_t marker, std::uint64_t zip64)
{
    return classic == marker || classic == zip64;
}

// Reads the directory's place from the ZIP64 end record. The parts must adjoin without gaps: the
// directory ends where this record starts, and the record ends where its locator starts.
TDirectory ReadZip64End(TArchiveBytes& archive, std::uint64_t locatorOffset, const unsigned char* locator,
                        const unsigned char* end)
{
    const std::uint64_t offset = Get64(locator + 8);
    if (Get32(locator + 4) != 0 || Get32(locator + 16) > 1)
        Inconsistent("the ZIP64 end locator names another disk");
    // The order of the two tests matters: the unsigned subtraction would wrap if `offset` lay
    // beyond the locator.
    if (offset > locatorOffset || locatorOffset - offset < Zip64EndSize)
        Inconsistent("the ZIP64 end locator points outside the archive");
    unsigned char record[Zip64EndSize];
    archive.ReadAt(offset, record, sizeof record);
    if (Get32(record) != Zip64EndSignature)
        Inconsistent("no ZIP64 end record where its locator points");
    // A record of the plain 56 bytes states 56 - 12 = 44 here. A longer one passes too, as long as
    // it ends exactly at the locator.
    if (Get64(record + 4) != locatorOffset - offset - Zip64EndLeadSize)
        Inconsistent("the ZIP64 end record's length does not reach its locator");
    if (Get32(record + 16) != 0 || Get32(record + 20) != 0)
        Inconsistent("the ZIP64 end record names another disk");
    TDirectory directory{Get64(record + 48), Get64(record + 40), Get64(record + 32)};
    if (Get64(record + 24) != directory.Count)
        Inconsistent("the ZIP64 end record counts the entries twice differently");
    // The classic end record may repeat a real value even when a ZIP64 record exists, so each of
    // its fields must hold either its marker or the same number.
    if (!Agrees(Get16(end + 8), Max16, directory.Count) || !Agrees(Get16(end + 10), Max16, directory.Count) ||
        !Agrees(Get32(end + 12), Max32, directory.Size) || !Agrees(Get32(end + 16), Max32, directory.Offset))
        Inconsistent("the end record and the ZIP64 end record disagree");
    if (directory.Offset > offset || offset - directory.Offset != directory.Size)
        Inconsistent("the central directory does not end where the ZIP64 end record begins");
    return directory;
}

// Finds the end record from the archive's end: the last one whose comment ends the archive.
TDirectory ReadEnd(TArchiveBytes& archive)
{
    const std::uint64_t size = archive.Size();
    if (size < EndSize)
        Inconsistent("too short for an end record");
    // At most 20 + 22 + 65,535 bytes: the locator, the end record and the longest comment its
    // 16-bit length allows. A shorter archive is read whole.
    const std::uint64_t tailSize = std::min<std::uint64_t>(size, Zip64LocatorSize + EndSize + MaxCommentSize);
    const std::uint64_t tailOffset = size - tailSize;
    TBytes tail(static_cast<std::size_t>(tailSize));
    archive.ReadAt(tailOffset, tail.data(), tail.size());
    // Starts at the last place where an end record fits, which is where it lies when the archive
    // has no comment. The size check above keeps this from wrapping.
    std::size_t at = tail.size() - EndSize;
    // The signature alone could also occur inside a comment, so the stated comment length must
    // also reach exactly to the archive's end.
    while (Get32(&tail[at]) != EndSignature || Get16(&tail[at + 20]) != tail.size() - at - EndSize) {
        if (at == 0)
            Inconsistent("no end record");
        --at;
    }
    const unsigned char* end = &tail[at];
    const std::uint64_t endOffset = tailOffset + at;
    if (Get16(end + 4) != 0 || Get16(end + 6) != 0)
        Inconsistent("the end record names another disk");
    // The tail holds the locator's place whenever the archive is long enough to have one.
    if (at >= Zip64LocatorSize && Get32(end - Zip64LocatorSize) == Zip64LocatorSignature)
        return ReadZip64End(archive, endOffset - Zip64LocatorSize, end - Zip64LocatorSize, end);
    // Without a locator the classic fields are taken at face value, so a count of 0xFFFF means
    // 65,535 entries here.
    TDirectory directory{Get32(end + 16), Get32(end + 12), Get16(end + 10)};
    if (Get16(end + 8) != directory.Count)
        Inconsistent("the end record counts the entries twice differently");
    if (directory.Offset > endOffset || endOffset - directory.Offset != directory.Size)
        Inconsistent("the central directory does not end where the end record begins");
    return directory;
}

// What the pass needs of one central directory header.
struct TEntry {
    // Position in central directory order, kept for messages because the entries are later sorted
    // by local offset.
    std::size_t Index;
    // The header's place in the central directory read into memory.
    std::size_t Central;
    // This offset and the compressed size are the resolved values, already taken from the ZIP64
    // extra field where the header called for it.
    std::uint64_t Local;
    std::uint64_t CompressedSize;
    std::uint16_t NameSize;
    bool Utf8;
};

// Takes the values that the header marks as "in the ZIP64 extra field" from that field, in
// the order the format fixes: uncompressed size, compressed size, local header offset, disk.
void ReadZip64Extra(const unsigned char* extra, std::size_t extraSize, std::size_t index, bool uncompressedMarked,
                    std::uint64_t& compressedSize, std::uint64_t& local, std::uint32_t& disk)
{
    // The marks are noted before any value is replaced, because the parameters are both the input
    // that holds the markers and the output.
    const bool compressedMarked = compressedSize == Max32;
    const bool localMarked = local == Max32;
    const bool diskMarked = disk == Max16;
    for (std::size_t at = 0; at < extraSize;) {
        // Checks first that the field's four-byte head fits, then that its stated length does. In
        // the other order the length would be read past the end and the subtraction could wrap.
        if (extraSize - at < 4 || extraSize - at - 4 < Get16(extra + at + 2))
            Inconsistent(EntryText(index) + " has a damaged extra field");
        const std::uint16_t id = Get16(extra + at);
        const std::size_t fieldSize = Get16(extra + at + 2);
        const unsigned char* field = extra + at + 4;
        at += 4 + fieldSize;
        if (id != Zip64ExtraId)
            continue;
        // Only marked values are present in the field. With just the local offset marked, 8 bytes
        // are needed and the offset is at 0; with the uncompressed size marked too, 16 are needed
        // and the offset is at 8.
        const std::size_t needed =
            8 * (uncompressedMarked + compressedMarked + localMarked) + 4 * static_cast<std::size_t>(diskMarked);
        if (fieldSize < needed)
            Inconsistent(EntryText(index) + " has a ZIP64 extra field too short for its values");
        // The uncompressed size is stepped over, not returned, as the pass has no use for it.
        std::size_t next = uncompressedMarked ? 8 : 0;
        if (compressedMarked)
            compressedSize = Get64(field + next), next += 8;
        if (localMarked)
            local = Get64(field + next), next += 8;
        if (diskMarked)
            disk = Get32(field + next);
        return;
    }
    // Reached when no field has the ZIP64 id, also when the extra field is empty. Going on would
    // take the marker for a real size or offset.
    Inconsistent(EntryText(index) + " lacks the ZIP64 extra field its header calls for");
}

// Splits the directory into entries and checks each one against the archive's bounds. Later code
// relies on these checks when it subtracts offsets and indexes into `directory`.
std::vector<TEntry> ReadCentralDirectory(const TBytes& directory, const TDirectory& where)
{
    // Limits the stated count by the bytes at hand before memory is reserved for it: 1,000 bytes
    // can hold at most 21 headers of 46.
    if (where.Count > directory.size() / CentralHeaderSize)
        Inconsistent("the central directory is too small for its entries");
    std::vector<TEntry> entries;
    entries.reserve(static_cast<std::size_t>(where.Count));
    std::size_t at = 0;
    for (std::size_t index = 0; index < where.Count; ++index) {
        if (directory.size() - at < CentralHeaderSize)
            Inconsistent(EntryText(index) + " lies beyond the central directory");
        const unsigned char* header = &directory[at];
        if (Get32(header) != CentralSignature)
            Inconsistent(EntryText(index) + " has no central header signature");
        const std::uint16_t nameSize = Get16(header + 28);
        const std::uint16_t extraSize = Get16(header + 30);
        const std::size_t headerSize = CentralHeaderSize + nameSize + extraSize + Get16(header + 32);
        if (directory.size() - at < headerSize)
            Inconsistent(EntryText(index) + " runs past the central directory");
        std::uint64_t compressedSize = Get32(header + 20);
        std::uint64_t local = Get32(header + 42);
        std::uint32_t disk = Get16(header + 34);
        const bool uncompressedMarked = Get32(header + 24) == Max32;
        if (uncompressedMarked || compressedSize == Max32 || local == Max32 || disk == Max16)
            ReadZip64Extra(header + CentralHeaderSize + nameSize, extraSize, index, uncompressedMarked, compressedSize,
                           local, disk);
        if (disk != 0)
            Inconsistent(EntryText(index) + " lies on another disk");
        // Each subtraction is made only once it is known not to wrap. With the directory at 1000,
        // a local header at 900 and a name of 10 bytes, 60 bytes are left for the data, so a
        // compressed size of 61 is refused.
        if (local > where.Offset || where.Offset - local < LocalHeaderSize + nameSize ||
            where.Offset - local - LocalHeaderSize - nameSize < compressedSize)
            Inconsistent(EntryText(index) + " points outside the archive's data");
        entries.push_back({index, at, local, compressedSize, nameSize, IsUtf8(header + CentralHeaderSize, nameSize)});
        at += headerSize;
    }
    // The loop stops at the stated count, so bytes left over mean that the count and the
    // directory's size contradict each other.
    if (at != directory.size())
        Inconsistent("the central directory holds more than its " + std::to_string(where.Count) + " entries");
    return entries;
}

// Checks and patches the local headers of entries [first, last), which lie in `piece` read
// from `pieceOffset`; `dataEnd` is where the entry before them ends. The range of `piece`
// that changed is returned in [changedBegin, changedEnd).
void PatchLocalHeaders(const TBytes& directory, std::vector<TEntry>::const_iterator first,
                       std::vector<TEntry>::const_iterator last, TBytes& piece, std::uint64_t pieceOffset,
                       std::uint64_t directoryOffset, std::uint64_t& dataEnd, std::size_t& changedBegin,
                       std::size_t& changedEnd)
{
    // Begin after end stands for "nothing changed", which the caller tests before it writes.
    changedBegin = piece.size();
    changedEnd = 0;
    for (auto entry = first; entry != last; ++entry) {
        // `dataEnd` carries over from piece to piece, so this also holds across reads. Two entries
        // that share one local header fail here as well.
        if (entry->Local < dataEnd)
            Inconsistent(EntryText(entry->Index) + " overlaps the entry before it");
        const std::size_t at = static_cast<std::size_t>(entry->Local - pieceOffset);
        unsigned char* header = &piece[at];
        if (Get32(header) != LocalSignature)
            Inconsistent(EntryText(entry->Index) + " points to no local header");
        // The lengths are compared first, so that memcmp stays within the bytes that were read for
        // this name. Equal names are also what lets the central header's UTF-8 verdict apply to
        // this header.
        if (Get16(header + 26) != entry->NameSize ||
            std::memcmp(header + LocalHeaderSize, &directory[entry->Central + CentralHeaderSize], entry->NameSize) != 0)
            Inconsistent(EntryText(entry->Index) + " has another name in its local header");
        // The central directory's checks leave room for the header's name and data, not its extra field.
        const std::uint64_t room = directoryOffset - entry->Local - LocalHeaderSize - entry->NameSize;
        // The local extra field may differ in length from the central one and is known only now.
        // `room` is at least the compressed size, as ReadCentralDirectory has checked, so the
        // subtraction can't wrap.
        if (room - entry->CompressedSize < Get16(header + 28))
            Inconsistent(EntryText(entry->Index) + " has data running into the central directory");
        // Bytes between this end and the next header, such as a data descriptor, are allowed; the
        // next entry just may not begin earlier.
        dataEnd = entry->Local + LocalHeaderSize + entry->NameSize + Get16(header + 28) + entry->CompressedSize;
        const std::uint16_t flags = Get16(header + 6);
        if (entry->Utf8 && (flags & Utf8NamesFlag) == 0) {
            Put16(header + 6, flags | Utf8NamesFlag);
            // Headers come in ascending order, so the first patched one fixes the begin and the
            // latest one the end. Patches at 0 and 100 give the range from 6 to 108.
            changedBegin = std::min(changedBegin, at + 6);
            changedEnd = at + 8;
        }
    }
}
} // namespace

// The whole central directory is checked before the first write, but local headers are checked
// piece by piece, so a fault in a later piece can surface after earlier ones were written.
void FlagUtf8Names(TArchiveBytes& archive)
{
    const TDirectory where = ReadEnd(archive);
    if (where.Size > std::numeric_limits<std::size_t>::max())
        Inconsistent("the central directory is too large");
    TBytes directory(static_cast<std::size_t>(where.Size));
    // An archive without entries has an empty directory; there is nothing to read then, and the
    // loops below do not run.
    if (!directory.empty())
        archive.ReadAt(where.Offset, directory.data(), directory.size());
    std::vector<TEntry> entries = ReadCentralDirectory(directory, where);

    // Local headers in file order, read in pieces that gather neighbours.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TEntry& a, const TEntry& b) { return a.Local < b.Local; });
    TBytes piece;
    std::uint64_t dataEnd = 0;
    for (auto first = entries.begin(); first != entries.end();) {
        const std::uint64_t pieceOffset = first->Local;
        // A piece reaches to the end of the last name only. The extra field and the data behind it
        // are not needed, since just the extra field's length is used and that stands in the
        // header.
        std::uint64_t pieceEnd = first->Local + LocalHeaderSize + first->NameSize;
        auto last = first + 1;
        for (; last != entries.end(); ++last) {
            const std::uint64_t headerEnd = last->Local + LocalHeaderSize + last->NameSize;
            // If the piece ends at 1000, a header at 5000 still joins it, as the limit is 1000 +
            // 4096, while one at 6000 starts a new piece.
            if (last->Local > pieceEnd + MaxGapInPiece || headerEnd - pieceOffset > MaxPieceSize)
                break;
            // In a damaged archive a header may start inside the one before it and end earlier, so
            // the end must not move back; PatchLocalHeaders then reports the overlap.
            pieceEnd = std::max(pieceEnd, headerEnd);
        }
        piece.resize(static_cast<std::size_t>(pieceEnd - pieceOffset));
        archive.ReadAt(pieceOffset, piece.data(), piece.size());
        std::size_t changedBegin, changedEnd;
        PatchLocalHeaders(directory, first, last, piece, pieceOffset, where.Offset, dataEnd, changedBegin, changedEnd);
        // One write covers the span from the first to the last changed flag; unchanged bytes
        // between them are written back as they were read.
        if (changedBegin < changedEnd)
            archive.WriteAt(pieceOffset + changedBegin, &piece[changedBegin], changedEnd - changedBegin);
        first = last;
    }

    // The entries are now in local header order, so their central headers can come in any order
    // and both ends of the changed range need min and max.
    std::size_t changedBegin = directory.size();
    std::size_t changedEnd = 0;
    for (const TEntry& entry : entries) {
        unsigned char* header = &directory[entry.Central];
        // The flags lie at 8 in a central header but at 6 in a local one, because the central
        // header has an additional version field before them.
        const std::uint16_t flags = Get16(header + 8);
        if (entry.Utf8 && (flags & Utf8NamesFlag) == 0) {
            Put16(header + 8, flags | Utf8NamesFlag);
            changedBegin = std::min(changedBegin, entry.Central + 8);
            changedEnd = std::max(changedEnd, entry.Central + 10);
        }
    }
    if (changedBegin < changedEnd)
        archive.WriteAt(where.Offset + changedBegin, &directory[changedBegin], changedEnd - changedBegin);
}
