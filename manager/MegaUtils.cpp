#include "MegaUtils.h"

#include "ResourceStrings.h"
#include "WinText.h"

#include <shellapi.h>

std::wstring ProgramFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

bool FileExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring GetText(std::string_view key, std::string_view defaultValue)
{
    return Utf8ToWide(AppStrings().GetString(key, defaultValue));
}

std::wstring FirstArgumentLower()
{
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring first = argv && count > 1 ? argv[1] : L"";
    LocalFree(argv);
    CharLowerBuffW(first.data(), static_cast<DWORD>(first.size()));
    return first;
}

std::string UserDecimalSeparator()
{
    wchar_t separator[8] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) <= 1)
        return ".";
    return WideToUtf8(separator);
}
