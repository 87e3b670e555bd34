/*
 * Gives a test its own folder, made on construction and deleted on destruction, and helpers that
 * handle files as raw bytes and build UTF-16 text.
 */
#include "TempFolder.h"

#include <fstream>
#include <iterator>
#include <random>

TTempFolder::TTempFolder()
{
    std::random_device random;
    _path = std::filesystem::temp_directory_path() / ("ks-manager-test-" + std::to_string(random()));
    std::filesystem::create_directories(_path);
}

TTempFolder::~TTempFolder()
{
    // With an error_code these calls don't throw, as a destructor must not. Owner rights come back
    // first, in case a test took them from the folder.
    std::error_code ec;
    std::filesystem::permissions(_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(_path, ec);
}

std::string TTempFolder::WriteFile(const std::string& name, const std::string& bytes) const
{
    const std::filesystem::path path = _path / std::filesystem::u8path(name);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path.u8string();
}

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::string Utf16(bool littleEndian, std::string_view ascii)
{
    std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (const char c : ascii) {
        // An ASCII character fills one byte and the other is zero: 'A' is 41 00 little-endian, 00
        // 41 big-endian.
        out.push_back(littleEndian ? c : '\0');
        out.push_back(littleEndian ? '\0' : c);
    }
    return out;
}
