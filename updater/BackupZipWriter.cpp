/*
 * Builds a ZIP archive in a temporary file, going forward except for each entry's CRC. BeginEntry
 * composes both headers, sending the local one to the buffer and keeping the central one in
 * `_central`. WriteData adds the data, and EndEntry puts the CRC into both headers. Finish, called
 * after the last EndEntry, appends the collected central directory and the end records. The
 * position in the archive is the sum of `_bufferStart` and `_buffered`, from which the offsets in
 * the headers are taken.
 */
#include "BackupZipWriter.h"

#include "BackupError.h"

#include <algorithm>
#include <cstring>

namespace {
// Data pieces this large go to the file at once rather than through the buffer.
constexpr std::size_t DirectWrite = 64 << 10;
// As a 32-bit field this value refers the reader to ZIP64, so a size or offset of exactly this
// number must also go there; hence the comparisons with >=.
constexpr std::uint32_t Max32 = 0xFFFFFFFF;
constexpr std::uint16_t Utf8Names = 0x800;
constexpr std::uint16_t Zip64Version = 45;

void Put16(std::string& out, std::uint16_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}
void Put32(std::string& out, std::uint32_t value)
{
    Put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(value >> 16));
}
void Put64(std::string& out, std::uint64_t value)
{
    Put32(out, static_cast<std::uint32_t>(value & Max32));
    Put32(out, static_cast<std::uint32_t>(value >> 32));
}
std::uint32_t Field32(std::uint64_t value)
{
    return value >= Max32 ? Max32 : static_cast<std::uint32_t>(value);
}

// MS-DOS time and date of the local time, clamped to the years the format can hold.
void PutDosTime(std::string& out, std::time_t time)
{
    std::tm local{};
#ifdef _WIN32
    const bool known = localtime_s(&local, &time) == 0;
#else
    const bool known = localtime_r(&time, &local) != nullptr;
#endif
    // The format counts years from 1980 in seven bits, so it ends with 2107. An unknown or earlier
    // time becomes the start of 1980, a later one the last moment that can be stored.
    if (!known || local.tm_year < 80) {
        local = std::tm{};
        local.tm_year = 80;
        local.tm_mday = 1;
    } else if (local.tm_year > 207) {
        local = std::tm{};
        local.tm_year = 207;
        local.tm_mon = 11;
        local.tm_mday = 31;
        local.tm_hour = 23;
        local.tm_min = 59;
        local.tm_sec = 58;
    }
    // Seconds are stored halved to fit five bits. 13:45:30 becomes 13 << 11 | 45 << 5 | 15, which
    // is 0x6DAF.
    Put16(out, static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2));
    Put16(out, static_cast<std::uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday));
}

std::uint16_t VersionNeeded(const TZipEntryFacts& facts, bool zip64)
{
    // By the ZIP format, 10 (1.0) is enough for stored data, 20 (2.0) is given for other methods,
    // and 45 (4.5) is the first version with ZIP64.
    return zip64 ? Zip64Version : facts.Method == 0 ? 10 : 20;
}
} // namespace

TBackupZipWriter::TBackupZipWriter(TBackupTempFile& file) : _file(file), _buffer(new char[BufferSize]) {}

void TBackupZipWriter::Reserve(std::size_t entries, std::size_t nameBytes)
{
    // A central header is 46 bytes; a ZIP64 field, where one is needed, up to 28 more.
    _central.reserve(entries * 46 + nameBytes);
}

// The sizes must be final here, since only the CRC is filled in later. The name is copied into
// both headers, so the view need not outlive the call.
void TBackupZipWriter::BeginEntry(const TZipEntryFacts& facts)
{
    if (_open)
        throw EBackupError("an entry was begun before the one before it ended");
    if (facts.Name.size() > 0xFFFF)
        throw EBackupError("the name is too long for an archive: " + std::string(facts.Name.substr(0, 200)));
    const std::uint64_t offset = _bufferStart + _buffered;
    const bool localZip64 = facts.Size >= Max32 || facts.CompressedSize >= Max32;
    const bool centralZip64 = localZip64 || offset >= Max32;

    std::string local;
    local.reserve(30 + facts.Name.size() + 20);
    Put32(local, 0x04034B50);
    Put16(local, VersionNeeded(facts, localZip64));
    Put16(local, Utf8Names);
    Put16(local, facts.Method);
    PutDosTime(local, facts.ModTime);
    Put32(local, 0);
    // If either size is too large, both are marked, because the local ZIP64 field always carries
    // the two together: 4 bytes of head and 16 of values.
    Put32(local, localZip64 ? Max32 : static_cast<std::uint32_t>(facts.CompressedSize));
    Put32(local, localZip64 ? Max32 : static_cast<std::uint32_t>(facts.Size));
    Put16(local, static_cast<std::uint16_t>(facts.Name.size()));
    Put16(local, localZip64 ? 20 : 0);
    local.append(facts.Name.data(), facts.Name.size());
    if (localZip64) {
        Put16(local, 1);
        Put16(local, 16);
        Put64(local, facts.Size);
        Put64(local, facts.CompressedSize);
    }

    // The central header carries in its ZIP64 field only the values too large for their own.
    std::string extra;
    if (centralZip64) {
        Put16(extra, 1);
        // The length is set below, once the values are in. They take at most 24 bytes, so the low
        // byte is enough.
        Put16(extra, 0);
        if (facts.Size >= Max32)
            Put64(extra, facts.Size);
        if (facts.CompressedSize >= Max32)
            Put64(extra, facts.CompressedSize);
        if (offset >= Max32)
            Put64(extra, offset);
        extra[2] = static_cast<char>(extra.size() - 4);
    }
    Put32(_central, 0x02014B50);
    Put16(_central, static_cast<std::uint16_t>(facts.HostSystem << 8 | Zip64Version));
    Put16(_central, VersionNeeded(facts, centralZip64));
    Put16(_central, Utf8Names);
    Put16(_central, facts.Method);
    PutDosTime(_central, facts.ModTime);
    // Kept as an offset, not a pointer, because `_central` may move when it grows.
    _centralCrcOffset = _central.size();
    Put32(_central, 0);
    Put32(_central, Field32(facts.CompressedSize));
    Put32(_central, Field32(facts.Size));
    Put16(_central, static_cast<std::uint16_t>(facts.Name.size()));
    Put16(_central, static_cast<std::uint16_t>(extra.size()));
    Put16(_central, 0);
    Put16(_central, 0);
    Put16(_central, 0);
    Put32(_central, facts.Attributes);
    Put32(_central, Field32(offset));
    _central.append(facts.Name.data(), facts.Name.size());
    _central += extra;

    Append(local.data(), local.size());
    // The CRC follows 14 bytes of signature, version, flags, method, time and date.
    _crcOffset = offset + 14;
    _expected = facts.CompressedSize;
    _written = 0;
    _open = true;
    ++_entries;
}

void TBackupZipWriter::WriteData(const char* data, std::size_t size)
{
    if (!_open)
        throw EBackupError("data was written outside an entry");
    _written += size;
    if (size < DirectWrite) {
        Append(data, size);
        return;
    }
    // What is buffered comes before this data in the archive, so it must be written first. The
    // buffer is empty afterwards, and `_bufferStart` is the place for the data.
    Flush();
    WriteAt(_bufferStart, data, size);
    _bufferStart += size;
}

void TBackupZipWriter::EndEntry(std::uint32_t crc)
{
    if (!_open)
        throw EBackupError("an entry was ended that was not begun");
    _open = false;
    if (_written != _expected)
        throw EBackupError("its size changed while it was packed: " + std::to_string(_written) + " bytes, not " +
                           std::to_string(_expected));
    std::string bytes;
    Put32(bytes, crc);
    std::memcpy(&_central[_centralCrcOffset], bytes.data(), 4);
    // The header is most often still in the buffer; what of it was written already is
    // rewritten in the file.
    std::size_t inFile = 0;
    // The flush boundary can cut through the CRC. With `_crcOffset` at 1048574 and `_bufferStart`
    // at 1048576, two bytes are rewritten in the file and the other two go to the start of the
    // buffer.
    if (_crcOffset < _bufferStart) {
        inFile = static_cast<std::size_t>(std::min<std::uint64_t>(4, _bufferStart - _crcOffset));
        WriteAt(_crcOffset, bytes.data(), inFile);
    }
    if (inFile < 4)
        std::memcpy(_buffer.get() + (_crcOffset + inFile - _bufferStart), bytes.data() + inFile, 4 - inFile);
}

void TBackupZipWriter::Finish()
{
    if (_open)
        throw EBackupError("the archive was finished inside an entry");
    // Taken before the directory is appended, as the append moves the position.
    const std::uint64_t centralOffset = _bufferStart + _buffered;
    const std::uint64_t centralSize = _central.size();
    Append(_central.data(), _central.size());
    std::string().swap(_central);

    std::string end;
    // The count has its own limit because its classic field has only 16 bits. One value over its
    // limit is enough to add the ZIP64 records.
    const bool zip64 = _entries >= 0xFFFF || centralOffset >= Max32 || centralSize >= Max32;
    if (zip64) {
        const std::uint64_t zip64End = centralOffset + centralSize;
        Put32(end, 0x06064B50);
        // The record's length without its signature and this field: 56 - 12.
        Put64(end, 44);
        Put16(end, Zip64Version);
        Put16(end, Zip64Version);
        Put32(end, 0);
        Put32(end, 0);
        Put64(end, _entries);
        Put64(end, _entries);
        Put64(end, centralSize);
        Put64(end, centralOffset);
        Put32(end, 0x07064B50);
        Put32(end, 0);
        // The locator gives the place of the ZIP64 end record, which starts right behind the
        // central directory.
        Put64(end, zip64End);
        Put32(end, 1);
    }
    const auto count = static_cast<std::uint16_t>(_entries >= 0xFFFF ? 0xFFFF : _entries);
    Put32(end, 0x06054B50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, count);
    Put16(end, count);
    Put32(end, Field32(centralSize));
    Put32(end, Field32(centralOffset));
    Put16(end, 0);
    Append(end.data(), end.size());
    // The end records may still be in the buffer, and without this flush the file would lack its
    // tail.
    Flush();
}

void TBackupZipWriter::Append(const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // A full buffer is flushed only when more bytes arrive, which keeps the latest header in
        // memory for EndEntry as long as possible.
        if (_buffered == BufferSize)
            Flush();
        const std::size_t piece = size < BufferSize - _buffered ? size : BufferSize - _buffered;
        std::memcpy(_buffer.get() + _buffered, bytes, piece);
        _buffered += piece;
        bytes += piece;
        size -= piece;
    }
}

void TBackupZipWriter::Flush()
{
    if (_buffered == 0)
        return;
    WriteAt(_bufferStart, _buffer.get(), _buffered);
    // The position moves only after the write succeeded; when WriteAt throws, the buffer still
    // describes the same bytes.
    _bufferStart += _buffered;
    _buffered = 0;
}

// Leaves the buffer's position alone, so EndEntry can use it to rewrite earlier bytes.
void TBackupZipWriter::WriteAt(std::uint64_t offset, const void* data, std::size_t size)
{
    std::error_code error;
    if (!_file.WriteAt(offset, data, size, error))
        throw EBackupError(error.message());
}
