/*
 * Does the backup's file work on Windows through Win32 calls and the helpers of WinFiles.h. Most
 * operations produce a Win32 error code, which Succeeded turns into the bool and error_code that
 * callers expect. NativePath and ReadFolder throw instead. Items are told apart by their directory
 * entries, so a link is recognized before anything acts on what it names.
 */
#include "BackupFileSystem.h"

#include "UtilsUnit.h"
#include "WinFiles.h"
#include "WinText.h"

namespace {
std::error_code SystemError(DWORD code)
{
    return {static_cast<int>(code), std::system_category()};
}

// On success the error is left as it was, so callers must go by the returned bool.
bool Succeeded(DWORD code, std::error_code& error)
{
    if (code == ERROR_SUCCESS)
        return true;
    error = SystemError(code);
    return false;
}

// Seconds since 1970 of a FILETIME, which counts 100 ns from 1601.
std::time_t UnixTime(const FILETIME& time)
{
    // The two halves form one 64-bit count: 116444736010000000 ticks are 11644473601 whole
    // seconds, which gives 1. The subtraction is signed, so that a time before 1970 comes out
    // negative instead of wrapping.
    const std::uint64_t ticks = static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    constexpr std::uint64_t TicksPerSecond = 10'000'000;
    constexpr std::uint64_t SecondsFrom1601To1970 = 11'644'473'600;
    return static_cast<std::time_t>(static_cast<std::int64_t>(ticks / TicksPerSecond) -
                                    static_cast<std::int64_t>(SecondsFrom1601To1970));
}

TItemKind KindOfEntry(const WIN32_FIND_DATAW& entry)
{
    // Tested first, because a junction or a link to a folder carries the directory attribute as
    // well.
    if (IsLinkEntry(entry))
        return TItemKind::ikLink;
    return entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? TItemKind::ikFolder : TItemKind::ikFile;
}

// Creates `folder`, and first the folders above it when they are missing.
DWORD CreateFolders(const std::wstring& folder)
{
    // The deepest folder is tried first, so the usual case takes one call. If "\\?\C:\a" is
    // missing, "\\?\C:\a\b" fails with ERROR_PATH_NOT_FOUND, the recursion creates "\\?\C:\a", and
    // the last line tries again.
    if (CreateDirectoryW(folder.c_str(), nullptr))
        return ERROR_SUCCESS;
    DWORD error = GetLastError();
    // The same code comes back when a file holds the name, so the attributes decide; a file there
    // stays an error.
    if (error == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = GetFileAttributesW(folder.c_str());
        const bool folderThere = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        return folderThere ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
    }
    const size_t slash = folder.find_last_of(L'\\');
    // The prefix "\\?\" ends at index 3, so a last backslash that near the start leaves no folder
    // above to create, and the recursion stops.
    if (error != ERROR_PATH_NOT_FOUND || slash == std::wstring::npos || slash <= 4)
        return error;
    if ((error = CreateFolders(folder.substr(0, slash))) != ERROR_SUCCESS)
        return error;
    return CreateDirectoryW(folder.c_str(), nullptr) ? ERROR_SUCCESS : GetLastError();
}
} // namespace

TNativePath NativePath(const std::string& path)
{
    std::wstring native = LongPathOf(Utf8ToWide(path));
    if (native.empty())
        throw EBackupError("Cannot read the path " + path + ": " + WideToUtf8(SystemErrorText(GetLastError())));
    return native;
}

TNativePath NativeChild(const TNativePath& folder, const std::string& name)
{
    return ChildPath(folder, Utf8ToWide(name));
}

std::string PathText(const TNativePath& path)
{
    // The UNC form must be tested first, since it also begins with the shorter prefix.
    // "\\?\UNC\server\share" becomes "\\server\share", and "\\?\C:\old" becomes "C:\old".
    if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        return WideToUtf8(L"\\\\" + path.substr(8));
    if (path.compare(0, 4, L"\\\\?\\") == 0)
        return WideToUtf8(path.substr(4));
    return WideToUtf8(path);
}

TItemKind KindOf(const TNativePath& path)
{
    WIN32_FIND_DATAW entry;
    return FindEntry(path, entry) == ERROR_SUCCESS ? KindOfEntry(entry) : TItemKind::ikNone;
}

std::vector<TFolderItem> ReadFolder(const TNativePath& folder)
{
    std::vector<TFolderItem> items;
    const DWORD error = ForEachFolderEntry(folder, [&](const WIN32_FIND_DATAW& entry) {
        items.push_back({WideToUtf8(entry.cFileName), KindOfEntry(entry),
                         static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32 | entry.nFileSizeLow,
                         UnixTime(entry.ftLastWriteTime)});
    });
    if (error != ERROR_SUCCESS)
        throw EBackupError("Cannot list " + PathText(folder) + ": " + WideToUtf8(SystemErrorText(error)));
    return items;
}

bool MakeFolders(const TNativePath& folder, std::error_code& error)
{
    return Succeeded(CreateFolders(folder), error);
}

bool RemoveItem(const TNativePath& path, std::error_code& error)
{
    WIN32_FIND_DATAW entry;
    const DWORD found = FindEntry(path, entry);
    if (found != ERROR_SUCCESS)
        return Succeeded(found, error);
    // As DeleteFileW answers for a folder.
    if (KindOfEntry(entry) == TItemKind::ikFolder)
        return Succeeded(ERROR_ACCESS_DENIED, error);
    return Succeeded(DeleteEntry(path, entry), error);
}

bool CopyFileTo(const TNativePath& source, const TNativePath& target, std::error_code& error)
{
    WIN32_FIND_DATAW entry;
    // CopyFileW would write through a link at the target, so the link goes first. A target that is
    // not found is the ordinary case and no error.
    if (FindEntry(target, entry) == ERROR_SUCCESS && IsLinkEntry(entry)) {
        if (const DWORD removed = DeleteEntry(target, entry); removed != ERROR_SUCCESS)
            return Succeeded(removed, error);
    }
    return Succeeded(CopyFileW(source.c_str(), target.c_str(), FALSE) ? ERROR_SUCCESS : GetLastError(), error);
}

bool RemoveFolderTree(const TNativePath& folder, std::error_code& error)
{
    // The reason is read straight after the helper returns, so DeleteDirectory has to leave it as
    // the thread's last error.
    return Succeeded(DeleteDirectory(folder) ? ERROR_SUCCESS : GetLastError(), error);
}

bool CopyFolderInto(const TNativePath& source, const TNativePath& destination, std::error_code& error)
{
    return Succeeded(CopyDirectory(source, destination) ? ERROR_SUCCESS : GetLastError(), error);
}

bool RenameNoReplace(const TNativePath& from, const TNativePath& to, std::error_code& error)
{
    // Without MOVEFILE_REPLACE_EXISTING among the flags, the move fails when the new name is
    // taken.
    return Succeeded(MoveFileExW(from.c_str(), to.c_str(), 0) ? ERROR_SUCCESS : GetLastError(), error);
}
