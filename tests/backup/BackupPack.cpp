// Packs a folder into an archive as the backup does: for the archive check test and the
// benchmarks (scripts/bench-archive.sh, scripts/bench-archive-wine.sh).
//   usage: backup_pack [--verify] SOURCE_DIR ARCHIVE
// --verify reads the archive back as the Updater does before anything may be removed, so that
// the run is the Updater's whole archive step: list, pack, read back.
#include "BackupArchive.h"
#include "BackupArchiveCheck.h"

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv)
{
    const bool verify = argc == 4 && std::strcmp(argv[1], "--verify") == 0;
    if (argc != 3 && !verify) {
        std::fprintf(stderr, "usage: %s [--verify] SOURCE_DIR ARCHIVE\n", argv[0]);
        return 2;
    }
    const char* source = argv[argc - 2];
    const char* archive = argv[argc - 1];
    try {
        const TBackupListing listing = ListBackupEntries(source);
        AddToBackupArchive(std::filesystem::u8path(archive), listing);
        std::printf("%zu files, %zu folders\n", listing.Files.size(), listing.Folders.size());
        if (verify) {
            const TArchiveCheck check = VerifyBackupArchive(std::filesystem::u8path(archive), listing);
            if (!check.Failure.empty()) {
                std::fprintf(stderr, "%s\n", check.Failure.c_str());
                return 1;
            }
            std::printf("read back: %zu entries\n", check.Entries);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
