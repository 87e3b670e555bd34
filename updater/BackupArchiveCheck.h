// Reads a finished backup archive back before anything of the old installation
// may be removed: the archive must be consistent, every entry's data must match
// its CRC, and every file and folder that was listed must be in it.
#pragma once

#include "BackupListing.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// What reading the archive back found.
struct TArchiveCheck {
    // Entries in the archive, those of an earlier run it was added to included.
    std::size_t Entries = 0;
    // Their data in bytes.
    std::uint64_t Bytes = 0;
    // Why the archive does not hold the listing soundly; empty when it does.
    std::string Failure;
};

// Reads the archive's end records (ZIP64 ones where the counts or offsets need them) and then its
// central directory in blocks of bounded size, one entry at a time, so that memory does not grow
// with the archive. For every entry it checks that the central header is whole and well formed
// (its ZIP64 field present wherever a size or the offset needs one, no encryption, its name
// marked as UTF-8), that its local header agrees with it (name, flags, method, time, CRC and
// sizes) and lies with its data before the central directory, and that its data, read back
// (stored, or deflated from an earlier archive), has the entry's size and CRC; a folder entry
// must hold no data and no two entries may share a name. Then every listed file must be in it
// under its name with its listed size, and every listed folder as its folder entry. Entries
// that were not listed (from an earlier run added to) are allowed. Reports what it finds in the
// result, the first fault as Failure naming the entry, and throws nothing of its own.
TArchiveCheck VerifyBackupArchive(const std::filesystem::path& archive, const TBackupListing& listing);
