// Reads the old installation's files for the backup archive: by their full
// path in the system's form (extended-length wide paths on Windows, which
// reach files at any depth), in blocks as large as the caller asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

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
#ifdef _WIN32
    // The file's HANDLE; null when none is open.
    void* _handle = nullptr;
#else
    int _fd = -1;
#endif
};
