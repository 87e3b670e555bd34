// Files for the tests of the portable units, on Linux and under Wine alike.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TTempFolder {
public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    const std::filesystem::path& Path() const { return _path; }
    // Writes a file below the folder; returns its full path as UTF-8.
    std::string WriteFile(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path _path;
};

// ASCII text as UTF-16 with its byte-order mark, little- or big-endian.
std::string Utf16(bool littleEndian, std::string_view ascii);

// A whole file's bytes; empty when it cannot be read.
std::string ReadBytes(const std::filesystem::path& path);
