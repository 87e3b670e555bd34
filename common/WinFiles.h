// The Win32 file-system walk shared by the folder helpers and the Updater's
// backup: paths in the extended-length form ("\\?\"), which the file functions
// take at any length, and links (junctions, symbolic links) told apart from
// files and folders, so that nothing is followed through them.
#pragma once

#include "WinHandles.h"

#include <windows.h>

#include <string>

// `path` in the extended-length form: made absolute against the current folder, with "." and
// ".." resolved and "/" turned into "\", then prefixed with "\\?\" ("\\?\UNC\" for a share). A
// path in that form already comes back as it is; empty when it cannot be made absolute.
std::wstring LongPathOf(const std::wstring& path);
// `folder` joined with one name below it.
std::wstring ChildPath(const std::wstring& folder, const std::wstring& name);

// Whether a directory entry is a link: a reparse point that names another place (its tag is a
// name surrogate: junctions, symbolic links), or one without a tag, which is how Wine shows a
// Unix symbolic link to a folder. Other reparse points (deduplicated, compressed or cloud files)
// are the files and folders they hold.
bool IsLinkEntry(const WIN32_FIND_DATAW& entry);
// The directory entry of `path` itself, a link's own and not its target's; ERROR_SUCCESS or the
// system's error (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when nothing is there).
DWORD FindEntry(const std::wstring& path, WIN32_FIND_DATAW& entry);

// Hands every entry of `folder` but "." and ".." to visit(entry), in the file system's order.
// ERROR_SUCCESS once all were read, else the system's error.
template <typename Visit>
DWORD ForEachFolderEntry(const std::wstring& folder, Visit visit)
{
    WIN32_FIND_DATAW entry;
    const unique_find find(FindFirstFileW(ChildPath(folder, L"*").c_str(), &entry));
    if (!find) {
        // Only a drive's empty root has not even "." to show.
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
    }
    do {
        if (wcscmp(entry.cFileName, L".") != 0 && wcscmp(entry.cFileName, L"..") != 0)
            visit(entry);
    } while (FindNextFileW(find.get(), &entry));
    const DWORD error = GetLastError();
    return error == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : error;
}

// Removes what `entry` describes at `path`: a file, a link itself (never what it names), or a
// folder with everything in it; read-only ones too. Goes on past failures and returns
// ERROR_SUCCESS, or the error of the first thing that could not be removed.
DWORD DeleteEntry(const std::wstring& path, const WIN32_FIND_DATAW& entry);
// Makes a read-only entry writable, so that it can be removed or replaced. A link's own
// attributes are changed through a handle to the link: by its path, the change would reach its
// target.
void ClearReadOnly(const std::wstring& path, const WIN32_FIND_DATAW& entry);
