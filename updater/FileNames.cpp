/*
 * Turns backslashed UTF-8 names into paths the running system accepts, and opens files only
 * through that conversion.
 */
#include "FileNames.h"

#include <cerrno>
#include <cstring>
#include <system_error>

std::filesystem::path FsPath(const std::string& utf8)
{
#ifdef _WIN32
    return std::filesystem::u8path(utf8);
#else
    std::string native = utf8;
    for (char& c : native)
        if (c == '\\')
            c = '/';
    return std::filesystem::path(native);
#endif
}

std::FILE* OpenFile(const std::string& utf8, const char* mode)
{
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + std::strlen(mode));
    return _wfopen(FsPath(utf8).c_str(), wideMode.c_str());
#else
    return std::fopen(FsPath(utf8).c_str(), mode);
#endif
}

std::string LastErrorText()
{
    // Call this right after the failure, since a later C library call may overwrite errno.
    return std::generic_category().message(errno);
}
