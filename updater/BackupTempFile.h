// The archive's new contents: a temporary file beside the archive, written at
// any offset, and put in the archive's place only when it is whole.
// Paths are full paths on every platform (wide names on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

class TBackupTempFile {
public:
    // A temporary file that will replace `target` when committed; nothing is created yet.
    explicit TBackupTempFile(std::filesystem::path target) : _target(std::move(target)) {}
    // Removes a temporary file that was not committed.
    ~TBackupTempFile() { Discard(); }
    TBackupTempFile(const TBackupTempFile&) = delete;
    TBackupTempFile& operator=(const TBackupTempFile&) = delete;

    // Creates a new, empty temporary file of its own in the target's folder, discarding any
    // made before; false with the system's reason in `error`.
    bool Create(std::error_code& error);
    bool IsOpen() const { return _fd >= 0; }
    // Writes all `size` bytes at `offset`; false with `error` set.
    bool WriteAt(std::uint64_t offset, const void* data, std::size_t size, std::error_code& error);
    // Closes the file and renames it over the target; false with `error` set, the
    // temporary file then removed and the target left as it was.
    bool Commit(std::error_code& error);
    // Closes and removes the temporary file, if there is one.
    void Discard();

private:
    bool Seek(std::uint64_t offset, std::error_code& error);
    bool Close(std::error_code& error);

    const std::filesystem::path _target;
    std::filesystem::path _path;
    int _fd = -1;
    // Where the file stands: the next unpositioned write goes there.
    std::uint64_t _position = 0;
};
