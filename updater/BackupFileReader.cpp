/*
 * Wraps one sequentially read file in two builds of the same three methods, one on Windows handles
 * and one on POSIX descriptors. Both keep a "none open" value in their field, which lets Close run
 * at any time, even twice.
 */
#include "BackupFileReader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef _WIN32
bool TBackupFileReader::Open(const std::filesystem::path& path, std::error_code& error)
{
    Close();
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // Checked before storing, because a failed open yields INVALID_HANDLE_VALUE, not the null that
    // Close takes for "none open".
    if (file == INVALID_HANDLE_VALUE) {
        error.assign(static_cast<int>(GetLastError()), std::system_category());
        return false;
    }
    _handle = file;
    return true;
}

std::int64_t TBackupFileReader::Read(void* buffer, std::size_t size, std::error_code& error)
{
    DWORD read = 0;
    // ReadFile takes a 32-bit count. Without the cap a size of exactly 4 GiB would be cut to 0 and
    // look like the end of the file; with it the caller merely gets a shorter read.
    if (!ReadFile(_handle, buffer, static_cast<DWORD>(size < MAXDWORD ? size : MAXDWORD), &read, nullptr)) {
        error.assign(static_cast<int>(GetLastError()), std::system_category());
        return -1;
    }
    return read;
}

void TBackupFileReader::Close()
{
    if (_handle != nullptr)
        CloseHandle(_handle);
    _handle = nullptr;
}
#else
bool TBackupFileReader::Open(const std::filesystem::path& path, std::error_code& error)
{
    Close();
    _fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (_fd < 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return true;
}

std::int64_t TBackupFileReader::Read(void* buffer, std::size_t size, std::error_code& error)
{
    // A signal arriving before any data was read fails the call with EINTR; that is no file error,
    // so the read is repeated.
    for (;;) {
        const ssize_t n = ::read(_fd, buffer, size);
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            error.assign(errno, std::generic_category());
            return -1;
        }
    }
}

void TBackupFileReader::Close()
{
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
}
#endif
