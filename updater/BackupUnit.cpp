/*
 * Runs the whole backup of an old installation. It first refreshes the loose copies and the maps
 * folder in the backup folder, then lists the installation, packs that listing into an archive
 * named after the local time, and checks the archive against the same listing. Failed loose copies
 * and a failed check are reported in the result and do not stop the run, whereas an unreadable
 * source folder throws EBackupError.
 */
#include "BackupUnit.h"

#include "BackupArchive.h"
#include "BackupArchiveCheck.h"
#include "BackupFileSystem.h"
#include "BackupListing.h"

#include <cstdio>
#include <system_error>

namespace {
namespace fs = std::filesystem;

// A loose copy: its name in the backup folder and where it lies in the web application folder.
struct TLooseCopy {
    const char* FileName;
    // Empty for the web application folder itself.
    const char* Folder;
};

// In the order they are handled.
constexpr TLooseCopy LooseCopies[] = {
    {"servers.properties", "WEB-INF"},  {"messages.properties", "WEB-INF"}, {"ua.txt", ""}, {"info.rtf", ""},
    {"ipfilter.properties", "WEB-INF"}, {"context.xml", "META-INF"},
};

// Replaces the loose copies in the backup folder, table order, and records those that failed.
void CopyLooseFiles(const TNativePath& webApp, const TNativePath& backupFolder, const TBackupLog& log,
                    TBackupResult& result)
{
    std::error_code error;
    // All old copies go before any new one is made, so a file that the web application no longer
    // has leaves no stale copy behind. A folder of that name is left alone. A failed deletion is
    // only logged, as the copy below may still replace the file.
    for (const TLooseCopy& copy : LooseCopies) {
        const TNativePath target = NativeChild(backupFolder, copy.FileName);
        const TItemKind kind = KindOf(target);
        if (kind != TItemKind::ikFile && kind != TItemKind::ikLink)
            continue;
        if (RemoveItem(target, error))
            log(std::string("Delete ") + copy.FileName + " from backup folder");
        else
            log(std::string("Could not delete ") + copy.FileName + " from backup folder: " + error.message());
    }
    for (const TLooseCopy& copy : LooseCopies) {
        const TNativePath folder = *copy.Folder == '\0' ? webApp : NativeChild(webApp, copy.Folder);
        const TNativePath source = NativeChild(folder, copy.FileName);
        const TItemKind kind = KindOf(source);
        // A file that the web application does not have is passed over and does not count as a
        // failed copy.
        if (kind != TItemKind::ikFile && kind != TItemKind::ikLink)
            continue;
        // A link skips the copy and leaves the error unset, which is why the message below has its
        // own text for that case.
        const bool copied =
            kind == TItemKind::ikFile && CopyFileTo(source, NativeChild(backupFolder, copy.FileName), error);
        log(std::string("Backing up ") + copy.FileName + " to backup folder");
        if (!copied) {
            log(std::string("Could not back up ") + copy.FileName + ": " +
                (kind == TItemKind::ikLink ? "it is a link, which is not followed" : error.message()));
            result.FailedCopies.push_back(copy.FileName);
        }
    }
}

// Replaces the maps folder in the backup folder with the web application's, when it has one.
void CopyMaps(const TNativePath& webApp, const TNativePath& backupFolder, const TBackupLog& log, TBackupResult& result)
{
    std::error_code error;
    const TNativePath maps = NativeChild(backupFolder, "maps");
    // Removed even when the web application turns out to have no maps, so that old backgrounds
    // neither remain nor mix with new ones.
    if (KindOf(maps) != TItemKind::ikNone && !RemoveFolderTree(maps, error))
        log("Could not delete maps from backup folder: " + error.message());
    const TNativePath sourceMaps = NativeChild(NativeChild(webApp, "images"), "maps");
    const TItemKind kind = KindOf(sourceMaps);
    if (kind != TItemKind::ikFolder && kind != TItemKind::ikLink)
        return;
    // The copy lands in the folder just cleared because CopyFolderInto keeps the source's own
    // name, "maps".
    const bool copied = kind == TItemKind::ikFolder && CopyFolderInto(sourceMaps, backupFolder, error);
    log("Backing up map backgrounds to backup folder");
    if (!copied) {
        log("Could not back up map backgrounds: " +
            (kind == TItemKind::ikLink ? std::string("the folder is a link, which is not followed") : error.message()));
        result.FailedCopies.push_back("maps");
    }
}
} // namespace

std::string BackupArchiveName(const std::tm& localTime)
{
    char name[40];
    // tm counts years from 1900 and months from 0, so year 124, month 0, day 5 at 14:07:09 gives
    // "2024-01-05 14.07.09.zip". Windows allows no colon in a file name, hence the dots. Leading
    // zeros make the names sort by time, and two calls within one second give the same name.
    std::snprintf(name, sizeof name, "%04d-%02d-%02d %02d.%02d.%02d.zip", localTime.tm_year + 1900,
                  localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
    return name;
}

std::tm LocalTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    // The two functions take their arguments in opposite order; both fill the caller's struct
    // instead of a shared one.
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

TBackupResult BackupOldKestrinFiles(const TBackupFolders& folders, const TBackupLog& log, const TLocalClock& clock)
{
    TBackupResult result;
    const TNativePath backupFolder = NativeChild(NativePath(folders.DestDir), "backup");
    const TNativePath source = NativePath(folders.SourceDir);
    const TNativePath webApp = NativeChild(NativeChild(NativeChild(source, "tomcat"), "webapps"), folders.WebAppName);
    std::error_code error;
    // A failure here is logged and the run goes on; the copies that follow report their own
    // failures.
    if (!MakeFolders(backupFolder, error))
        log("Could not create the backup folder: " + error.message());
    CopyLooseFiles(webApp, backupFolder, log, result);
    CopyMaps(webApp, backupFolder, log, result);

    // The clock is asked once, so packing and checking use the same name.
    const fs::path archive = fs::u8path(folders.DestDir) / "backup" / fs::u8path(BackupArchiveName(clock()));
    // SourceDir is taken as given, also when it is a link.
    const TItemKind sourceKind = KindOf(source);
    // Without a source folder there is nothing to pack: the result goes back with Archive unset,
    // but with any failed copies already noted.
    if (sourceKind != TItemKind::ikFolder && sourceKind != TItemKind::ikLink)
        return result;
    // Listed before the archive is touched, so a folder that cannot be read throws with the
    // archive unchanged. If DestDir is the source folder, the backup folder lies inside it and the
    // listing leaves it out.
    const TBackupListing listing = ListBackupEntries(folders.SourceDir);
    for (const std::string& link : listing.Links)
        log("Not packed: " + link + " is a link, which is not followed");
    const fs::path damaged = AddToBackupArchive(archive, listing);
    if (!damaged.empty())
        log("The archive " + archive.filename().u8string() + " was damaged and is kept as " +
            damaged.filename().u8string());
    // Set before the check, so a caller has to look at VerifyError as well before relying on the
    // archive.
    result.Archive = archive;
    const TArchiveCheck check = VerifyBackupArchive(archive, listing);
    result.Entries = check.Entries;
    result.Bytes = check.Bytes;
    result.VerifyError = check.Failure;
    return result;
}
