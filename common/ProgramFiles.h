// Where the running program is and what it carries inside.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// The full path of the running program's file.
std::wstring ProgramFile();
// The folder that holds the program file, with its trailing backslash.
std::wstring ProgramFolder();
// The bytes of an RCDATA resource of a module (nullptr: the program); empty when it is missing.
std::string_view RcDataResource(HMODULE module, const wchar_t* name);
