// Packs a folder into an archive as the backup does: for the archive check test and the
// benchmark (scripts/bench-archive.sh).
//   usage: backup_pack SOURCE_DIR ARCHIVE
#include "BackupArchive.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE_DIR ARCHIVE\n", argv[0]);
        return 2;
    }
    try {
        const TBackupListing listing = ListBackupEntries(argv[1]);
        AddToBackupArchive(std::filesystem::u8path(argv[2]), listing);
        std::printf("%zu files, %zu folders\n", listing.Files.size(), listing.Folders.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
