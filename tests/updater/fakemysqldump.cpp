// Stands in for mysqldump.exe in the test of xml-backup.bat: writes the
// arguments it was given, one a line, and the password it found in MYSQL_PWD to
// the file named by --result-file. Fails the utf8mb4 attempt when a file
// "old-server" lies beside it, as a server before MySQL 5.5 does.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
void WriteLine(std::FILE* out, const std::wstring& text)
{
    std::string utf8(text.size() * 4 + 1, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(),
                                      static_cast<int>(utf8.size()), nullptr, nullptr);
    utf8.resize(static_cast<size_t>(n));
    utf8 += '\n';
    std::fwrite(utf8.data(), 1, utf8.size(), out);
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring self = argv[0];
    const std::wstring folder = self.substr(0, self.find_last_of(L"\\/") + 1);
    std::wstring resultFile;
    bool utf8mb4 = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        if (arg.rfind(L"--result-file=", 0) == 0)
            resultFile = arg.substr(14);
        if (arg == L"--default-character-set=utf8mb4")
            utf8mb4 = true;
    }
    if (utf8mb4) {
        if (std::FILE* old = _wfopen((folder + L"old-server").c_str(), L"rb")) {
            std::fclose(old);
            return 2;
        }
    }
    std::FILE* out = _wfopen(resultFile.c_str(), L"wb");
    if (!out)
        return 3;
    for (int i = 1; i < argc; ++i)
        WriteLine(out, argv[i]);
    const wchar_t* password = _wgetenv(L"MYSQL_PWD");
    WriteLine(out, std::wstring(L"MYSQL_PWD=") + (password ? password : L"(none)"));
    std::fclose(out);
    return 0;
}
