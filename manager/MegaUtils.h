// Small helpers of the Server Manager's windows.
#pragma once

#include "ProgramFiles.h"

#include <windows.h>

#include <string>
#include <string_view>

// Procrun's value (HKEY_LOCAL_MACHINE, 32-bit view) naming the jvm.dll that the web service loads.
constexpr const wchar_t* JvmValuePath =
    L"SOFTWARE\\Apache Software Foundation\\Procrun 2.0\\Tomcat8\\Parameters\\Java\\Jvm";

// The program's first command-line argument in lower case; empty when there is none.
std::wstring FirstArgumentLower();
// Whether a file (not a folder) exists at path.
bool FileExists(const std::wstring& path);
// The user's decimal separator (UTF-8), a point when it cannot be read.
std::string UserDecimalSeparator();
// The text of the string table under key, or defaultValue, as UTF-16.
std::wstring GetText(std::string_view key, std::string_view defaultValue);
// What the Java page and Choose JDK say when Procrun's Jvm value names no runtime (empty,
// "auto" or a relative path): nothing is probed then.
std::wstring NoRuntimeChosenText();
// The root of the JDK or JRE that the web service uses, from Procrun's Jvm value; empty when the
// value names no runtime (missing, empty, "auto" or not an absolute path). Throws ERegistryError when the value cannot
// be read.
std::wstring GetJdkRoot();
// Runs a console program for at most 10 seconds; true with its standard output (lines joined by
// CR LF) when it ran and ended in time. Standard error is dropped.
bool RunAndCapture(const std::wstring& commandLine, std::wstring& output);
// The shell's folder picker over the application's windows, starting at `folder` when it exists
// and limited to file-system folders (below `root` when one is given). True with the chosen
// folder in `folder`; false, leaving it alone, when the user cancels. Throws std::runtime_error
// when the picker cannot be loaded.
bool BrowseForFolder(const std::wstring& title, const std::wstring& root, std::wstring& folder);
// Asks the shell to open `target` (an address, a folder) with the normal show state, `owner` over
// what it shows; true when the shell took it. shell32 loads at the first call, not while the
// program starts.
bool OpenWithShell(HWND owner, const std::wstring& target);
// The folder part of a path up to its last backslash (without it); empty when there is none.
std::wstring FolderOf(const std::wstring& path);
// The full, normalised form of a path; the path itself when the system cannot resolve it.
std::wstring ExpandFileName(const std::wstring& path);
// Lower case as the system's locale writes it.
std::wstring LowerCase(std::wstring text);
