/*
 * Finds the running program's path and folder, and reads data built into a module.
 */
#include "ProgramFiles.h"

std::wstring ProgramFile()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A path that does not fit is cut and n equals the buffer size, so the buffer doubles and
        // the call repeats.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring ProgramFolder()
{
    const std::wstring path = ProgramFile();
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::string_view RcDataResource(HMODULE module, const wchar_t* name)
{
    if (!module)
        module = GetModuleHandleW(nullptr);
    const HRSRC info = FindResourceW(module, name, MAKEINTRESOURCEW(10));
    const HGLOBAL data = info ? LoadResource(module, info) : nullptr;
    const void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes)
        return {};
    // Nothing is copied: the view points into the loaded module and must not outlive it.
    return std::string_view(static_cast<const char*>(bytes), SizeofResource(module, info));
}
