// The file-system work of the backup, through the system's own interface:
// on Windows the Win32 API on extended-length ("\\?\") paths, which have no
// length limit (std::filesystem there misreads longer paths than 259
// characters without an error), elsewhere POSIX. Nothing here follows a link:
// a symbolic link, or on Windows a junction or any reparse point that names
// another place, is seen, removed and refused as the link itself.
#pragma once

#include "BackupError.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// A path in the system's own form: "\\?\C:\old\bin" in UTF-16 on Windows, UTF-8 bytes elsewhere.
using TNativePath = std::filesystem::path::string_type;

enum class TItemKind { ikNone, ikFile, ikFolder, ikLink, ikOther };

// One item of a folder.
struct TFolderItem {
    // UTF-8.
    std::string Name;
    // ikLink for a link of any kind, whatever it names; ikOther for what is neither file, folder
    // nor link (a device, a pipe).
    TItemKind Kind = TItemKind::ikOther;
    // In bytes; files only.
    std::uint64_t Size = 0;
    // Last modification, in seconds since 1970-01-01 UTC.
    std::time_t ModTime = 0;
};

// A UTF-8 path in the system's form: on Windows made absolute and extended-length, elsewhere
// the same bytes. Throws EBackupError naming the path when it cannot be made absolute.
TNativePath NativePath(const std::string& path);
// `folder` joined with one UTF-8 name below it.
TNativePath NativeChild(const TNativePath& folder, const std::string& name);
// A native path as UTF-8 text for messages, without the "\\?\" prefix.
std::string PathText(const TNativePath& path);

// What is at `path` itself (a link as ikLink); ikNone when nothing is there or it cannot be seen.
TItemKind KindOf(const TNativePath& path);
// Every item of `folder` but "." and "..", in the file system's order. Throws EBackupError naming
// the folder and the reason when it cannot be read to the end.
std::vector<TFolderItem> ReadFolder(const TNativePath& folder);

// The operations below return false with the system's reason in `error`.
// Creates `folder` and any missing folder above it.
bool MakeFolders(const TNativePath& folder, std::error_code& error);
// Removes a file, or a link itself; read-only ones too.
bool RemoveItem(const TNativePath& path, std::error_code& error);
// Copies the file `source` to `target`, replacing a file there, or a link (itself, never
// writing through it).
bool CopyFileTo(const TNativePath& source, const TNativePath& target, std::error_code& error);
// Removes a folder with everything in it, read-only entries too; links in it are removed
// themselves, and so is `folder` when it is one.
bool RemoveFolderTree(const TNativePath& folder, std::error_code& error);
// Copies the folder `source` into `destination` under its own name, replacing files there.
// Links are neither followed nor copied: each makes the copy fail, after the rest is copied.
bool CopyFolderInto(const TNativePath& source, const TNativePath& destination, std::error_code& error);
// Renames `from` to `to`; fails with std::errc::file_exists when something is at `to` already.
bool RenameNoReplace(const TNativePath& from, const TNativePath& to, std::error_code& error);
