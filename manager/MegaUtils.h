// Small helpers of the Server Manager's windows.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// The folder that holds the program file, with its trailing backslash.
std::wstring ProgramFolder();
// The program's first command-line argument in lower case; empty when there is none.
std::wstring FirstArgumentLower();
// Whether a file (not a folder) exists at path.
bool FileExists(const std::wstring& path);
// The user's decimal separator (UTF-8), a point when it cannot be read.
std::string UserDecimalSeparator();
// The text of the string table under key, or defaultValue, as UTF-16.
std::wstring GetText(std::string_view key, std::string_view defaultValue);
