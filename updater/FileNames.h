// Opening files named by UTF-8 paths whose separators are backslashes, as the
// Updater builds them, on Windows and (for tests) on other systems alike.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

// The path as the file system takes it; backslashes separate folders everywhere.
std::filesystem::path FsPath(const std::string& utf8);
// fopen for such a path; nullptr with errno set when it fails.
std::FILE* OpenFile(const std::string& utf8, const char* mode);
// The text of the last C library error (errno).
std::string LastErrorText();
