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

// Opens the archive with libzip's consistency checks (which also refuse two entries of one
// name), reads every entry back checking its CRC and size, and checks that every listed file is
// in it under its name with its listed size and every listed folder as an empty folder entry.
// Entries that were not listed (from an earlier run added to) are allowed. Reports what it finds
// in the result, the first fault as Failure, and throws nothing of its own.
TArchiveCheck VerifyBackupArchive(const std::filesystem::path& archive, const TBackupListing& listing);
