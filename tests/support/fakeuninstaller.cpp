// A stand-in for the old version's uninstaller: appends its command line and the show
// code it was started with, as UTF-8, to "uninstall.log" beside itself, and ends with
// the exit code written in "exitcode.txt" beside itself (0 when there is none).
#include <windows.h>

#include <cstdio>
#include <string>

int wmain()
{
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring folder(self, std::wstring(self, n).find_last_of(L'\\') + 1);
    STARTUPINFOW startup{};
    GetStartupInfoW(&startup);
    const wchar_t* line = GetCommandLineW();
    const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8.data(), size, nullptr, nullptr);
    FILE* log = _wfopen((folder + L"uninstall.log").c_str(), L"ab");
    if (!log)
        return 1;
    fprintf(log, "%s show=%u\n", utf8.c_str(),
            (startup.dwFlags & STARTF_USESHOWWINDOW) ? static_cast<unsigned>(startup.wShowWindow) : 99u);
    fclose(log);
    int code = 0;
    if (FILE* f = _wfopen((folder + L"exitcode.txt").c_str(), L"rb")) {
        if (fscanf(f, "%d", &code) != 1)
            code = 0;
        fclose(f);
    }
    return code;
}
