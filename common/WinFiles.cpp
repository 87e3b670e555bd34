#include "WinFiles.h"

namespace {
const wchar_t LongPrefix[] = L"\\\\?\\";
const wchar_t LongUncPrefix[] = L"\\\\?\\UNC\\";

bool StartsWith(const std::wstring& text, const wchar_t* start)
{
    return text.compare(0, wcslen(start), start) == 0;
}

struct FileHandleTraits {
    using type = HANDLE;
    static type invalid() { return INVALID_HANDLE_VALUE; }
    static void close(type h) { CloseHandle(h); }
};
using unique_file = unique_resource<FileHandleTraits>;
} // namespace

std::wstring LongPathOf(const std::wstring& path)
{
    if (StartsWith(path, LongPrefix))
        return path;
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (size == 0)
            return {};
        // Too small, the size asked for counts the terminating NUL; else it does not.
        if (size < full.size()) {
            full.resize(size);
            break;
        }
        full.resize(size);
    }
    // The device namespace ("\\.\") has no longer form.
    if (StartsWith(full, L"\\\\.\\"))
        return full;
    if (StartsWith(full, L"\\\\"))
        return LongUncPrefix + full.substr(2);
    return LongPrefix + full;
}

std::wstring ChildPath(const std::wstring& folder, const std::wstring& name)
{
    // An extended-length path is taken literally: a doubled separator would name nothing.
    if (!folder.empty() && folder.back() == L'\\')
        return folder + name;
    return folder + L'\\' + name;
}

bool IsLinkEntry(const WIN32_FIND_DATAW& entry)
{
    // FindFirstFileW hands the reparse tag over in dwReserved0.
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (entry.dwReserved0 == 0 || IsReparseTagNameSurrogate(entry.dwReserved0));
}

DWORD FindEntry(const std::wstring& path, WIN32_FIND_DATAW& entry)
{
    const unique_find find(FindFirstFileW(path.c_str(), &entry));
    return find ? ERROR_SUCCESS : GetLastError();
}

void ClearReadOnly(const std::wstring& path, const WIN32_FIND_DATAW& entry)
{
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
        return;
    if (!IsLinkEntry(entry)) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        return;
    }
    const unique_file link(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // Times of zero are left as they are.
    FILE_BASIC_INFO info{};
    info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (link)
        SetFileInformationByHandle(link.get(), FileBasicInfo, &info, sizeof info);
}

DWORD DeleteEntry(const std::wstring& path, const WIN32_FIND_DATAW& entry)
{
    ClearReadOnly(path, entry);
    const bool folder = entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    // A link is removed itself: a link to a folder as a folder, to a file as a file.
    if (!folder)
        return DeleteFileW(path.c_str()) ? ERROR_SUCCESS : GetLastError();
    if (IsLinkEntry(entry))
        return RemoveDirectoryW(path.c_str()) ? ERROR_SUCCESS : GetLastError();
    DWORD failure = ERROR_SUCCESS;
    const DWORD listed = ForEachFolderEntry(path, [&](const WIN32_FIND_DATAW& child) {
        const DWORD error = DeleteEntry(ChildPath(path, child.cFileName), child);
        if (failure == ERROR_SUCCESS)
            failure = error;
    });
    if (failure == ERROR_SUCCESS)
        failure = listed;
    if (!RemoveDirectoryW(path.c_str()) && failure == ERROR_SUCCESS)
        failure = GetLastError();
    return failure;
}
