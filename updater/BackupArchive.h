// Packs the listed files and folders of the old installation into a ZIP archive:
// entries stored (not compressed) with their modification times and their UTF-8
// names, every one marked as UTF-8 (general purpose bit 11); files first, then
// the empty folder entries, each in listing order; ZIP64 wherever sizes, offsets
// or the entry count need it.
#pragma once

#include "BackupError.h"
#include "BackupListing.h"

#include <filesystem>

// Adds the listing's files, then its folders, to the archive at `archivePath`: a new archive,
// or the existing one of that name, whose other entries are carried over as they are; an entry
// of the same name in it is replaced in its place. An existing file of that name that libzip's
// consistency check finds damaged, or that is no ZIP archive at all (an archive cut short has no
// end record), is renamed to the first free "<name>.damaged-N.zip" beside it (never removed) and
// a new archive is written; the function returns that new name, or an empty path when nothing
// was moved. The archive is written beside itself and put in place only when whole, so on any
// error (a file that cannot be read or whose size changed since it was listed, an archive that
// cannot be written) it throws EBackupError and leaves the file as it was (a damaged one moved
// aside stays so). An empty listing writes nothing.
std::filesystem::path AddToBackupArchive(const std::filesystem::path& archivePath, const TBackupListing& listing);
