#include "BackupFileReader.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {
std::error_code LastError()
{
    return {errno, std::generic_category()};
}
} // namespace

TFileFacts ReadFileFacts(const std::filesystem::path& path)
{
#ifdef _WIN32
    struct _stat64 st;
    const int rc = _wstat64(path.c_str(), &st);
#else
    struct stat st;
    const int rc = ::stat(path.c_str(), &st);
#endif
    if (rc != 0)
        throw std::filesystem::filesystem_error("cannot read the size and time of", path, LastError());
    return {static_cast<std::uint64_t>(st.st_size), static_cast<std::time_t>(st.st_mtime)};
}

bool TBackupFileReader::Open(const std::filesystem::path& path, std::error_code& error)
{
    Close();
#ifdef _WIN32
    _fd = _wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_SEQUENTIAL);
#else
    _fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
    if (_fd < 0) {
        error = LastError();
        return false;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    return true;
}

std::int64_t TBackupFileReader::Read(void* buffer, std::size_t size, std::error_code& error)
{
    for (;;) {
#ifdef _WIN32
        const int n = _read(_fd, buffer, static_cast<unsigned>(size < INT_MAX ? size : INT_MAX));
#else
        const ssize_t n = ::read(_fd, buffer, size);
#endif
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            error = LastError();
            return -1;
        }
    }
}

void TBackupFileReader::Close()
{
    if (_fd < 0)
        return;
#ifdef _WIN32
    _close(_fd);
#else
    ::close(_fd);
#endif
    _fd = -1;
}
