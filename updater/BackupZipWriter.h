// Writes a ZIP archive front to back as its entries come: each local header
// with the entry's final sizes (the CRC filled in once the data is through),
// every name flagged as UTF-8 (general purpose bit 11) in both headers, the
// central directory kept as compact bytes while writing, and ZIP64 fields and
// end records wherever sizes, offsets or the entry count need them.
#pragma once

#include "BackupTempFile.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

// What an entry's headers say of it.
struct TZipEntryFacts {
    // UTF-8, at most 65,535 bytes.
    std::string_view Name;
    // 0 stored; an entry carried over from an earlier archive keeps its own method.
    std::uint16_t Method = 0;
    std::uint32_t Crc = 0;
    // The data's size as written, and its size once extracted.
    std::uint64_t CompressedSize = 0;
    std::uint64_t Size = 0;
    // Last modification, in seconds since 1970-01-01 UTC; written as the local time.
    std::time_t ModTime = 0;
    // The system the attributes belong to (0 MS-DOS) and the attributes themselves.
    std::uint8_t HostSystem = 0;
    std::uint32_t Attributes = 0;
};

// Writes into a created temporary file from its start. Every member throws EBackupError with
// the system's reason when a write fails, or when the entries are used out of order.
class TBackupZipWriter {
public:
    // Headers and small pieces of data gather in a buffer this large before they are written.
    static constexpr std::size_t BufferSize = 1 << 20;

    explicit TBackupZipWriter(TBackupTempFile& file);
    TBackupZipWriter(const TBackupZipWriter&) = delete;
    TBackupZipWriter& operator=(const TBackupZipWriter&) = delete;

    // Room for the central directory of `entries` entries whose names take `nameBytes`.
    void Reserve(std::size_t entries, std::size_t nameBytes);
    // Starts an entry: its local header, with every fact but the CRC, which EndEntry gives.
    void BeginEntry(const TZipEntryFacts& facts);
    // Appends data of the open entry.
    void WriteData(const char* data, std::size_t size);
    // Ends the open entry with the CRC of its data. Throws when the data written was not
    // CompressedSize bytes long (a file that changed while it was packed).
    void EndEntry(std::uint32_t crc);
    // Writes the central directory and the end records; the file then holds the whole archive.
    void Finish();

private:
    void Append(const void* data, std::size_t size);
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size);
    void Flush();

    TBackupTempFile& _file;
    std::unique_ptr<char[]> _buffer;
    // The buffer holds the file's bytes from _bufferStart on, _buffered of them.
    std::uint64_t _bufferStart = 0;
    std::size_t _buffered = 0;
    std::string _central;
    std::uint64_t _entries = 0;
    // The open entry: where its CRC goes in the file and in the central directory, and how
    // much data it holds and should hold.
    bool _open = false;
    std::uint64_t _crcOffset = 0;
    std::size_t _centralCrcOffset = 0;
    std::uint64_t _expected = 0;
    std::uint64_t _written = 0;
};
