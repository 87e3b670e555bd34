// Registry values addressed by one path string ("Key\Sub\ValueName", split at
// the last backslash), a file lister, and whole-folder copy and delete.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

// A registry helper failed; Message() is one of the three fixed texts with the value name.
class ERegistryError : public std::runtime_error {
public:
    explicit ERegistryError(std::wstring message);
    const std::wstring& Message() const { return _message; }

private:
    std::wstring _message;
};

// Reads a REG_SZ value, or a REG_EXPAND_SZ value with its environment variables expanded.
// A missing key, a missing value or empty data leaves `value` as it was.
// Throws "Failed to get data for '%s'" (also when the expansion fails) or "Invalid data type for '%s'".
void ReadRegString(const std::wstring& path, HKEY root, std::wstring& value, bool use64BitView);
// Reads a REG_MULTI_SZ value; empty when the key or value is missing or empty.
// Throws like ReadRegString.
std::vector<std::wstring> ReadRegMultiString(const std::wstring& path, HKEY root, bool use64BitView);
// Reads a REG_DWORD value in the 32-bit view. Throws "Failed to get data for '%s'" when the
// key or value is missing, "Invalid data type for '%s'" for another type.
DWORD ReadRegInteger(const std::wstring& path, HKEY root);
// Stores a REG_SZ value (with its terminating NUL) under an existing key.
// Throws "Failed to set data for '%s'", also when the key does not exist.
void WriteRegString(const std::wstring& path, const std::wstring& value, HKEY root, bool use64BitView);
// Stores a REG_DWORD value in the 32-bit view, creating missing keys.
// Throws "Failed to set data for '%s'".
void WriteRegInteger(const std::wstring& path, DWORD value, HKEY root);
// Deletes a value; every failure, a missing key or value included, is ignored.
void DeleteRegValue(const std::wstring& path, HKEY root, bool use64BitView);

// Appends the files (not folders) that match `mask`, hidden and system ones included,
// in the file system's order, each as the mask's folder part followed by its name.
void ListFiles(const std::wstring& mask, std::vector<std::wstring>& list);
// The size of a file in bytes, -1 when there is no such file (or it is a folder).
long long FileSizeOf(const std::wstring& path);
// Removes a folder and everything in it permanently (read-only entries too); true on success.
// Paths of any length. A link (junction, symbolic link) is removed itself, never what it names,
// also when `folder` is one. Goes on past failures; false then, with GetLastError() telling the
// first. A drive's root is refused.
bool DeleteDirectory(const std::wstring& folder);
// Copies a folder, under its own name, into `destination` (created when missing),
// overwriting files of the same name; true when everything was copied. Paths of any length.
// Links are neither followed nor copied: a source that is one is refused, one inside it is left
// out and makes the result false, and a link where a copied file goes is replaced, not written
// through. Goes on past failures; false then, with GetLastError() telling the first.
bool CopyDirectory(const std::wstring& source, const std::wstring& destination);
