/*
 * Writes the new archive under a random name beside the old one and renames it into place at the
 * end. Create opens the file, WriteAt fills it, and Commit closes and renames it; Discard undoes
 * whatever was not committed. A non-empty _path means that there is a temporary file to remove,
 * and a negative _fd that none is open.
 */
#include "BackupTempFile.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

namespace {
std::error_code LastError()
{
    return {errno, std::generic_category()};
}

// The largest piece one write call takes: the Windows runtime counts in int.
constexpr std::size_t MaxPiece = 1u << 30;

// "<archive name>.XXXXXX" in the archive's folder, as libzip names its own temporary files.
std::filesystem::path TempNameFor(const std::filesystem::path& target, std::random_device& random)
{
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // The size of Letters counts its closing zero, so one is taken off and the draws run from 0 to
    // 61.
    std::string suffix = ".";
    for (int i = 0; i < 6; ++i)
        suffix += Letters[random() % (sizeof Letters - 1)];
    std::filesystem::path path = target;
    // Appends to the file name without a separator. Staying in the target's folder keeps the later
    // rename within one file system.
    path += suffix;
    return path;
}
} // namespace

bool TBackupTempFile::Create(std::error_code& error)
{
    Discard();
    std::random_device random;
    // Another writer may hold the name just drawn; a few more draws find a free one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path path = TempNameFor(_target, random);
#ifdef _WIN32
        if (_wsopen_s(&_fd, path.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_NOINHERIT, _SH_DENYWR,
                      _S_IREAD | _S_IWRITE) != 0)
            _fd = -1;
#else
        // The exclusive flag fails on a name already taken, even by a link. The mode is cut down
        // by the process's umask, so the archive gets ordinary permissions.
        _fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
#endif
        if (_fd >= 0) {
            // Set only once the file is this object's own, so that Discard cannot remove another
            // writer's file.
            _path = path;
            _position = 0;
            return true;
        }
        // Another name helps only when this one is taken; other failures would just repeat.
        if (errno != EEXIST)
            break;
    }
    error = LastError();
    return false;
}

bool TBackupTempFile::Seek(std::uint64_t offset, std::error_code& error)
{
#ifdef _WIN32
    // Writes that follow one another need no seek. Elsewhere pwrite takes the offset itself, so
    // noting it is enough.
    if (offset != _position) {
        if (_lseeki64(_fd, static_cast<__int64>(offset), SEEK_SET) < 0) {
            error = LastError();
            return false;
        }
        _position = offset;
    }
#else
    (void)error;
    _position = offset;
#endif
    return true;
}

bool TBackupTempFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size, std::error_code& error)
{
    if (!Seek(offset, error))
        return false;
    const char* bytes = static_cast<const char*>(data);
    // A write may take less than asked: if 60 of 100 bytes at offset 500 are taken, the next round
    // writes 40 at 560.
    while (size > 0) {
        const std::size_t piece = size < MaxPiece ? size : MaxPiece;
#ifdef _WIN32
        const auto n = _write(_fd, bytes, static_cast<unsigned>(piece));
#else
        const auto n = ::pwrite(_fd, bytes, piece, static_cast<off_t>(_position));
#endif
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = LastError();
            return false;
        }
        // Treated as a full disk, since repeating a write that takes nothing could go on forever.
        if (n == 0) {
            error = std::make_error_code(std::errc::no_space_on_device);
            return false;
        }
        bytes += n;
        size -= static_cast<std::size_t>(n);
        _position += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool TBackupTempFile::Close(std::error_code& error)
{
    if (_fd < 0)
        return true;
#ifdef _WIN32
    const int rc = _close(_fd);
#else
    const int rc = ::close(_fd);
#endif
    // Forgotten even when the close failed: the number may soon belong to another file, which a
    // second close would hit.
    _fd = -1;
    if (rc != 0) {
        error = LastError();
        return false;
    }
    return true;
}

bool TBackupTempFile::Commit(std::error_code& error)
{
    // A close can still report a failed write, so the rename waits for it.
    if (Close(error))
        std::filesystem::rename(_path, _target, error);
    if (error) {
        Discard();
        return false;
    }
    // The file now bears the target's name, and an empty path keeps the destructor from touching
    // it.
    _path.clear();
    return true;
}

void TBackupTempFile::Discard()
{
    std::error_code ignored;
    // Closed before the removal, because Windows does not delete a file that this descriptor still
    // holds open.
    Close(ignored);
    if (!_path.empty())
        std::filesystem::remove(_path, ignored);
    _path.clear();
}
