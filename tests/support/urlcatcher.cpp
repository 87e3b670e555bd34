// A stand-in browser: appends its command line, as UTF-8, to "urls.log" beside itself.
// Tests register it as the program that opens http and https URLs.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain()
{
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring log(self, n);
    log.replace(log.find_last_of(L'\\') + 1, std::wstring::npos, L"urls.log");
    const wchar_t* line = GetCommandLineW();
    const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8.data(), size, nullptr, nullptr);
    FILE* f = _wfopen(log.c_str(), L"ab");
    if (!f)
        return 1;
    fprintf(f, "%s\n", utf8.c_str());
    fclose(f);
    return 0;
}
