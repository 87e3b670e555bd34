#include "TestSupport.h"

#include "UtilsUnit.h"

#include <tlhelp32.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

std::wstring HelperPath(const std::wstring& fileName)
{
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    return path.substr(0, path.find_last_of(L'\\') + 1) + fileName;
}

std::wstring UniqueName(const std::wstring& stem)
{
    static std::atomic<int> counter{0};
    return stem + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++counter);
}

TTempFolder::TTempFolder()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    _path = std::wstring(temp) + UniqueName(L"kstest");
    CreateDirectoryW(_path.c_str(), nullptr);
}

TTempFolder::~TTempFolder() { DeleteDirectory(_path); }

std::wstring TTempFolder::WriteFile(const std::wstring& relative, const std::string& bytes) const
{
    const std::wstring full = _path + L"\\" + relative;
    for (size_t slash = full.find(L'\\', _path.size() + 1); slash != std::wstring::npos;
         slash = full.find(L'\\', slash + 1))
        CreateDirectoryW(full.substr(0, slash).c_str(), nullptr);
    std::ofstream(std::filesystem::path(full), std::ios::binary) << bytes;
    return full;
}

std::string ReadWholeFile(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool IsProcessRunning(const std::wstring& imageName)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    bool found = false;
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok && !found; ok = Process32NextW(snapshot, &entry))
        found = _wcsicmp(entry.szExeFile, imageName.c_str()) == 0;
    CloseHandle(snapshot);
    return found;
}
