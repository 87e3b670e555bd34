// A fresh folder for one backup test, removed with all it holds at the end, and
// the archive read back entry by entry. Relative paths are UTF-8 with "/"; the
// files and folders below it are written and read at any depth (on Windows
// through extended-length "\\?\" paths).
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

class TTestFolder {
public:
    TTestFolder();
    ~TTestFolder();
    TTestFolder(const TTestFolder&) = delete;
    TTestFolder& operator=(const TTestFolder&) = delete;

    const std::filesystem::path& Path() const { return _path; }
    std::string Utf8() const { return _path.u8string(); }
    std::filesystem::path At(const std::string& relative) const;
    // Writes a file, creating its folders; a nonzero `modTime` (seconds since 1970) is set as its time.
    void Write(const std::string& relative, const std::string& bytes, std::time_t modTime = 0) const;
    void MakeFolder(const std::string& relative) const;
    // The file's bytes; empty when it cannot be read.
    std::string Read(const std::string& relative) const;
    // Makes a symbolic link at `relative` to `target`, creating its folders; false where none can be made (mingw's
    // std::filesystem under Wine 8 reports success and makes nothing).
    bool Link(const std::string& relative, const std::filesystem::path& target) const;

private:
    // At(relative) in a form that reaches it at any length.
    std::filesystem::path Reach(const std::string& relative) const;

    std::filesystem::path _path;
};

// A local date and time, as the backup step's clock gives it.
std::tm LocalTime(int year, int month, int day, int hour, int minute, int second);
// The local time `tm` as seconds since 1970.
std::time_t LocalSeconds(int year, int month, int day, int hour, int minute, int second);

// One entry as an archive reader sees it.
struct TArchiveEntry {
    std::string Name;
    std::string Data;
    int Method = -1;
    std::time_t ModTime = 0;
    int HostSystem = -1;
    unsigned Attributes = 0;
    // General purpose flags of the entry's local and central directory headers.
    unsigned LocalFlags = 0;
    unsigned CentralFlags = 0;
};

// Every entry of the archive in central directory order; fails the test when it cannot be read.
// The headers' flags are read apart from libzip, which does not show them, by walking the
// records from the archive's start: every local header and its data, then the central directory.
std::vector<TArchiveEntry> ReadArchive(const std::filesystem::path& archive);
// An archive's bytes with the first entry's name changed in its local header only: libzip reads
// it without its consistency check as if nothing were wrong.
std::string DamageFirstLocalHeader(std::string archive);

// The entries' names, in order.
std::vector<std::string> EntryNames(const std::vector<TArchiveEntry>& entries);
