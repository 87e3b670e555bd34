// The file work of the Updater's backup of the old installation: six
// configuration files of the old web application and its map images copied
// loose into the new installation's backup folder, then the whole old
// installation packed into a ZIP archive there, named by the local time.
// The caller stops the database and web services before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Receives each log line of the step, without stamp or line end.
using TBackupLog = std::function<void(const std::string& line)>;
// The current local time.
using TLocalClock = std::function<std::tm()>;

// The folders the step works on, as UTF-8 text without a trailing separator.
struct TBackupFolders {
    // The old installation's root (`SourceDir`).
    std::string SourceDir;
    // The new installation's root (`DestDir`); the backup folder is its "backup".
    std::string DestDir;
    // The old web application's folder name below tomcat\webapps ("kestrin" or "server").
    std::string WebAppName;
};

// The archive's file name for a local time: "yyyy-mm-dd hh.nn.ss.zip".
std::string BackupArchiveName(const std::tm& localTime);
// The machine's local time now.
std::tm LocalTimeNow();

// What the step made of the archive and the loose copies.
struct TBackupResult {
    // The archive's path; empty when SourceDir does not exist and no archive was made.
    std::filesystem::path Archive;
    // What reading the archive back found (VerifyBackupArchive): its entries, their bytes, and
    // why it does not hold the old installation as listed, empty when it does.
    std::size_t Entries = 0;
    std::uint64_t Bytes = 0;
    std::string VerifyError;
    // The loose copies that failed, by their names in the backup folder ("maps" for the maps).
    std::vector<std::string> FailedCopies;

    // Whether the archive was made and read back holding the whole old installation.
    bool ArchiveVerified() const { return !Archive.empty() && VerifyError.empty(); }
};

// Creates the backup folder, replaces the loose copies and the maps folder in it (logging each
// deletion and copy, and each failure after its line), then packs SourceDir into the archive
// named by `clock`, adding to an archive of that name when one exists, and reads the archive
// back. Links are never followed: one in the old installation is logged and not packed; one in
// the way of a copy or a deletion is removed itself; a loose copy or map that is one fails. A
// damaged archive of the same name is moved aside, and that is logged. A copy or deletion that
// fails is logged and the step goes on; listing or packing errors throw EBackupError, with the
// archive left as it was. Verification finds rather than throws: see VerifyError.
TBackupResult BackupOldKestrinFiles(const TBackupFolders& folders, const TBackupLog& log,
                                    const TLocalClock& clock = LocalTimeNow);
