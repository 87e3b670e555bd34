#include "UtilsUnit.h"

#include "RegistryView.h"
#include "WinFiles.h"
#include "WinHandles.h"
#include "WinText.h"
#include "WinVer.h"

#include <optional>

namespace {
struct ValuePath {
    std::wstring Key;
    std::wstring Name;
};

ValuePath SplitValuePath(const std::wstring& path)
{
    const size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos)
        return {L"", path};
    return {path.substr(0, slash), path.substr(slash + 1)};
}

[[noreturn]] void Raise(const wchar_t* format, const std::wstring& name)
{
    std::wstring text = format;
    text.replace(text.find(L"%s"), 2, name);
    throw ERegistryError(std::move(text));
}

const wchar_t* const GetDataError = L"Failed to get data for '%s'";
const wchar_t* const DataTypeError = L"Invalid data type for '%s'";
const wchar_t* const SetDataError = L"Failed to set data for '%s'";

REGSAM View(bool use64BitView) { return RegistryViewAccess(use64BitView, GetWinVersion()); }

unique_hkey OpenKey(HKEY root, const std::wstring& key, REGSAM access)
{
    unique_hkey handle;
    if (RegOpenKeyExW(root, key.c_str(), 0, access, handle.put()) != ERROR_SUCCESS)
        handle.release();
    return handle;
}

// The value's raw data; nothing when the key, the value or its data is missing.
// Throws the read error when the data cannot be read after its size was known.
std::optional<std::vector<wchar_t>> ReadRawValue(HKEY root, const ValuePath& vp, bool use64BitView, DWORD& type)
{
    const unique_hkey key = OpenKey(root, vp.Key, KEY_QUERY_VALUE | View(use64BitView));
    if (!key)
        return std::nullopt;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), vp.Name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        size == 0)
        return std::nullopt;
    // Zero-filled and rounded up to whole characters, so odd sizes read safely.
    std::vector<wchar_t> data((size + 1) / 2, L'\0');
    DWORD read = size;
    if (RegQueryValueExW(key.get(), vp.Name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &read) != ERROR_SUCCESS)
        Raise(GetDataError, vp.Name);
    data.resize(read / 2);
    return data;
}

// A REG_EXPAND_SZ text with its environment variables filled in, as such a value means to be
// read; a variable that is not set stays as written, as the system leaves it.
std::wstring ExpandEnvironment(const std::wstring& text, const std::wstring& name)
{
    std::wstring expanded(text.size() + 1, L'\0');
    for (;;) {
        const DWORD needed =
            ExpandEnvironmentStringsW(text.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
        if (needed == 0)
            Raise(GetDataError, name);
        if (needed <= expanded.size()) {
            expanded.resize(needed - 1);
            return expanded;
        }
        expanded.resize(needed);
    }
}

// What CopyTree reports for a link it does not follow (ERROR_STOPPED_ON_SYMLINK).
constexpr DWORD ErrorStoppedOnLink = 681;

// The entry of `path`, which must be a folder and no link.
DWORD FindFolder(const std::wstring& path, WIN32_FIND_DATAW& entry)
{
    const DWORD error = FindEntry(path, entry);
    if (error != ERROR_SUCCESS)
        return error;
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return ERROR_DIRECTORY;
    return IsLinkEntry(entry) ? ErrorStoppedOnLink : ERROR_SUCCESS;
}

// Copies the folder `from` as `to`, goes on past failures and returns ERROR_SUCCESS or the first
// failure's error. Links are neither followed nor copied; each is a failure.
DWORD CopyTree(const std::wstring& from, const std::wstring& to)
{
    WIN32_FIND_DATAW existing;
    if (!CreateDirectoryW(to.c_str(), nullptr)) {
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS)
            return error;
        // A link of that name would take the copy elsewhere.
        if (const DWORD folder = FindFolder(to, existing); folder != ERROR_SUCCESS)
            return folder;
    }
    DWORD failure = ERROR_SUCCESS;
    const DWORD listed = ForEachFolderEntry(from, [&](const WIN32_FIND_DATAW& entry) {
        const std::wstring source = ChildPath(from, entry.cFileName);
        const std::wstring target = ChildPath(to, entry.cFileName);
        DWORD error = ERROR_SUCCESS;
        if (IsLinkEntry(entry)) {
            error = ErrorStoppedOnLink;
        } else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            error = CopyTree(source, target);
        } else {
            // A read-only copy is replaced too; a link in the way is removed, not written through.
            if (FindEntry(target, existing) == ERROR_SUCCESS) {
                if (IsLinkEntry(existing))
                    DeleteEntry(target, existing);
                else
                    ClearReadOnly(target, existing);
            }
            if (!CopyFileW(source.c_str(), target.c_str(), FALSE))
                error = GetLastError();
        }
        if (failure == ERROR_SUCCESS)
            failure = error;
    });
    return failure == ERROR_SUCCESS ? listed : failure;
}

// The extended-length form of a folder path, without trailing separators but a root's.
std::wstring LongFolderPath(const std::wstring& folder)
{
    std::wstring path = LongPathOf(folder);
    while (!path.empty() && path.back() == L'\\' && path[path.size() - 2] != L':')
        path.pop_back();
    return path;
}

// The last error set to `error`, and whether that is success.
bool Succeeded(DWORD error)
{
    SetLastError(error);
    return error == ERROR_SUCCESS;
}
} // namespace

ERegistryError::ERegistryError(std::wstring message)
    : std::runtime_error(WideToUtf8(message)), _message(std::move(message))
{
}

void ReadRegString(const std::wstring& path, HKEY root, std::wstring& value, bool use64BitView)
{
    const ValuePath vp = SplitValuePath(path);
    DWORD type = REG_NONE;
    const auto data = ReadRawValue(root, vp, use64BitView, type);
    if (!data)
        return;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        Raise(DataTypeError, vp.Name);
    size_t length = 0;
    while (length < data->size() && (*data)[length] != L'\0')
        ++length;
    std::wstring text(data->data(), length);
    if (type == REG_EXPAND_SZ)
        text = ExpandEnvironment(text, vp.Name);
    value = std::move(text);
}

std::vector<std::wstring> ReadRegMultiString(const std::wstring& path, HKEY root, bool use64BitView)
{
    const ValuePath vp = SplitValuePath(path);
    DWORD type = REG_NONE;
    const auto data = ReadRawValue(root, vp, use64BitView, type);
    std::vector<std::wstring> entries;
    if (!data)
        return entries;
    if (type != REG_MULTI_SZ)
        Raise(DataTypeError, vp.Name);
    // The last character is the list's closing NUL; whatever follows the last
    // separator before it is not a whole entry and is dropped.
    std::wstring current;
    for (size_t i = 0; i + 1 < data->size(); ++i) {
        if ((*data)[i] == L'\0') {
            entries.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back((*data)[i]);
        }
    }
    return entries;
}

DWORD ReadRegInteger(const std::wstring& path, HKEY root)
{
    const ValuePath vp = SplitValuePath(path);
    const unique_hkey key = OpenKey(root, vp.Key, KEY_READ | KEY_WOW64_32KEY);
    if (!key)
        Raise(GetDataError, vp.Name);
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), vp.Name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        Raise(GetDataError, vp.Name);
    if (type != REG_DWORD || size != sizeof(DWORD))
        Raise(DataTypeError, vp.Name);
    DWORD value = 0;
    if (RegQueryValueExW(key.get(), vp.Name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS)
        Raise(GetDataError, vp.Name);
    return value;
}

void WriteRegString(const std::wstring& path, const std::wstring& value, HKEY root, bool use64BitView)
{
    const ValuePath vp = SplitValuePath(path);
    const unique_hkey key = OpenKey(root, vp.Key, KEY_WRITE | View(use64BitView));
    const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    if (!key || RegSetValueExW(key.get(), vp.Name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               bytes) != ERROR_SUCCESS)
        Raise(SetDataError, vp.Name);
}

void WriteRegInteger(const std::wstring& path, DWORD value, HKEY root)
{
    const ValuePath vp = SplitValuePath(path);
    unique_hkey key;
    if (RegCreateKeyExW(root, vp.Key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                        nullptr, key.put(), nullptr) != ERROR_SUCCESS) {
        key.release();
        Raise(SetDataError, vp.Name);
    }
    if (RegSetValueExW(key.get(), vp.Name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof(value)) != ERROR_SUCCESS)
        Raise(SetDataError, vp.Name);
}

void DeleteRegValue(const std::wstring& path, HKEY root, bool use64BitView)
{
    const ValuePath vp = SplitValuePath(path);
    const unique_hkey key = OpenKey(root, vp.Key, KEY_ALL_ACCESS | View(use64BitView));
    if (key)
        RegDeleteValueW(key.get(), vp.Name.c_str());
}

void ListFiles(const std::wstring& mask, std::vector<std::wstring>& list)
{
    const size_t separator = mask.find_last_of(L"\\/");
    const std::wstring folder = separator == std::wstring::npos ? L"" : mask.substr(0, separator + 1);
    WIN32_FIND_DATAW fd;
    unique_find find(FindFirstFileW(mask.c_str(), &fd));
    if (!find)
        return;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            list.push_back(folder + fd.cFileName);
    } while (FindNextFileW(find.get(), &fd));
}

bool DeleteDirectory(const std::wstring& folder)
{
    const std::wstring path = LongFolderPath(folder);
    WIN32_FIND_DATAW entry;
    const DWORD error = FindEntry(path, entry);
    if (error != ERROR_SUCCESS)
        return Succeeded(error);
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return Succeeded(ERROR_DIRECTORY);
    return Succeeded(DeleteEntry(path, entry));
}

bool CopyDirectory(const std::wstring& source, const std::wstring& destination)
{
    const std::wstring from = LongFolderPath(source);
    const std::wstring into = LongFolderPath(destination);
    WIN32_FIND_DATAW entry;
    if (const DWORD error = FindFolder(from, entry); error != ERROR_SUCCESS)
        return Succeeded(error);
    if (!CreateDirectoryW(into.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return false;
    return Succeeded(CopyTree(from, ChildPath(into, entry.cFileName)));
}

long long FileSizeOf(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return -1;
    return static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}
