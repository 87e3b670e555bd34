// What of the old installation goes into the backup archive, and under which
// names: every file below the installation folder, then every folder, leaving
// out the backup folder (and whatever shares its name's beginning) and links.
#pragma once

#include "BackupError.h"
#include "BackupFileSystem.h"
#include "PlatformText.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// One file or folder to pack; where it lies follows from its name (NativeEntryPath), so a
// listing of tens of thousands of entries holds each path once.
struct TBackupEntry {
    // The entry's name: the path below the installation folder with backslashes, starting with
    // one ("\tomcat\conf\server.xml"); a folder's name ends with one ("\tomcat\conf\").
    std::string Name;
    std::uint64_t Size = 0;
    // Last modification, in seconds since 1970-01-01 UTC.
    std::time_t ModTime = 0;
};

// Files and folders in the order they are packed: depth first, each folder's entries
// by name (byte order of their UTF-8 names), a folder's own files before its subfolders'.
struct TBackupListing {
    // The installation folder in the system's own form (BackupFileSystem.h).
    TNativePath Root;
    std::vector<TBackupEntry> Files;
    std::vector<TBackupEntry> Folders;
    // The links found (named as entries, without a trailing backslash): neither packed nor
    // followed, since what they name lies outside the installation or inside it already.
    std::vector<std::string> Links;
};

// `sourceDir` joined with "backup": the start of every path left out of the archive.
std::string BackupExcludeOf(const std::string& sourceDir);
// True when `path` begins with `backupExclude`, compared without regard to case as `text` does.
bool IsBackupExcluded(std::string_view path, std::string_view backupExclude, const TPlatformText& text = SystemText());
// The entry name of a path below the installation folder, given its components: each
// preceded by a backslash, except the first when `sourceDir` ends with a separator.
std::string BackupEntryName(const std::string& sourceDir, const std::vector<std::string>& components, bool folder);

// Where the entry named `entryName` lies below `root`: its backslash-separated components
// joined to it one by one.
TNativePath NativeEntryPath(const TNativePath& root, std::string_view entryName);

// Lists the installation folder `sourceDir` (UTF-8, of any length) for the archive; `sourceDir`
// itself is taken as given, even when it is a link. Links below it go to Links, whatever they
// name. Throws EBackupError naming the folder that could not be read to the end, or an item whose
// name holds a backslash (possible outside Windows), which no entry name could tell from a
// separator: a listing is whole or there is none.
TBackupListing ListBackupEntries(const std::string& sourceDir, const TPlatformText& text = SystemText());
