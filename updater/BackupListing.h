// What of the old installation goes into the backup archive, and under which
// names: every file below the installation folder, then every folder, leaving
// out the backup folder (and whatever shares its name's beginning).
#pragma once

#include "BackupError.h"
#include "PlatformText.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// One file or folder to pack.
struct TBackupEntry {
    // The entry's name: the path below the installation folder with backslashes, starting with
    // one ("\tomcat\conf\server.xml"); a folder's name ends with one ("\tomcat\conf\").
    std::string Name;
    // Where it is, in the system's own form: kept as text, since a path object would hold each
    // of its components again and an installation has tens of thousands of entries.
    std::filesystem::path::string_type Path;
    std::uint64_t Size = 0;
    // Last modification, in seconds since 1970-01-01 UTC.
    std::time_t ModTime = 0;
};

// Files and folders in the order they are packed: depth first, each folder's entries
// by name (byte order of their UTF-8 names), a folder's own files before its subfolders'.
struct TBackupListing {
    std::vector<TBackupEntry> Files;
    std::vector<TBackupEntry> Folders;
};

// `sourceDir` joined with "backup": the start of every path left out of the archive.
std::string BackupExcludeOf(const std::string& sourceDir);
// True when `path` begins with `backupExclude`, compared without regard to case as `text` does.
bool IsBackupExcluded(std::string_view path, std::string_view backupExclude, const TPlatformText& text = SystemText());
// The entry name of a path below the installation folder, given its components: each
// preceded by a backslash, except the first when `sourceDir` ends with a separator.
std::string BackupEntryName(const std::string& sourceDir, const std::vector<std::string>& components, bool folder);

// Lists the installation folder `sourceDir` (UTF-8) for the archive. Symbolic links to
// folders become folder entries and are not followed. Throws EBackupError naming the
// file or folder that could not be read.
TBackupListing ListBackupEntries(const std::string& sourceDir, const TPlatformText& text = SystemText());
