// Marks every entry name of a finished ZIP archive as UTF-8 (general purpose
// bit 11) in both its local and its central directory header. libzip sets the
// bit only on names that hold non-ASCII characters, so a plain ASCII name would
// otherwise go unmarked.
#pragma once

#include "BackupError.h"

#include <cstddef>
#include <cstdint>

// The finished archive's bytes, read and patched in place.
class TArchiveBytes {
public:
    virtual ~TArchiveBytes() = default;
    // The archive's length in bytes.
    virtual std::uint64_t Size() const = 0;
    // Reads exactly `size` bytes at `offset`; throws EBackupError when it cannot.
    virtual void ReadAt(std::uint64_t offset, void* data, std::size_t size) = 0;
    // Writes `size` bytes at `offset`; throws EBackupError when it cannot.
    virtual void WriteAt(std::uint64_t offset, const void* data, std::size_t size) = 0;
};

// Sets bit 11 in both headers of every entry whose name is valid UTF-8 (ASCII included) and
// lacks it there; other names and every other byte stay as they are. Walks the archive from
// its end record (and the ZIP64 end record and locator when present) through each central
// directory header to its local header (offset from the ZIP64 extra field where needed),
// checking signatures, lengths and bounds on the way. Throws EBackupError naming the first
// inconsistency found; some headers may have been patched by then.
void FlagUtf8Names(TArchiveBytes& archive);
