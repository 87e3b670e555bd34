// The file work of the Updater's backup of the old installation: six
// configuration files of the old web application and its map images copied
// loose into the new installation's backup folder, then the whole old
// installation packed into a ZIP archive there, named by the local time.
// The caller stops the database and web services before.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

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

// Creates the backup folder, replaces the loose copies and the maps folder in it (logging each
// deletion and copy), then packs SourceDir into the archive named by `clock`, adding to an
// archive of that name when one exists. Returns the archive's path, empty when SourceDir does
// not exist. A copy or deletion that fails is logged and the step goes on; listing or packing
// errors throw EBackupError, with the archive left as it was.
std::filesystem::path BackupOldKestrinFiles(const TBackupFolders& folders, const TBackupLog& log,
                                            const TLocalClock& clock = LocalTimeNow);
