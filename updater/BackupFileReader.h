// Reads the old installation's files for the backup archive: by their full
// path on every platform (wide names on Windows), in blocks as large as the
// caller asks for, with the size and time the archive records for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <system_error>

// What the archive records about a file or folder besides its contents.
struct TFileFacts {
    std::uint64_t Size = 0;
    // Last modification, in seconds since 1970-01-01 UTC.
    std::time_t ModTime = 0;
};

// Size and modification time of a file or folder; throws std::filesystem::filesystem_error
// naming the path when they cannot be read.
TFileFacts ReadFileFacts(const std::filesystem::path& path);

// One file open for reading; closed by Close or the destructor.
class TBackupFileReader {
public:
    TBackupFileReader() = default;
    ~TBackupFileReader() { Close(); }
    TBackupFileReader(const TBackupFileReader&) = delete;
    TBackupFileReader& operator=(const TBackupFileReader&) = delete;

    // Opens a file for sequential reading, closing any file open before; false with the
    // system's reason in `error`.
    bool Open(const std::filesystem::path& path, std::error_code& error);
    // Reads up to `size` bytes: the count read, 0 at the end of the file, -1 with `error` set.
    std::int64_t Read(void* buffer, std::size_t size, std::error_code& error);
    void Close();

private:
    int _fd = -1;
};
