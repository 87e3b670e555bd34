#include "UpdaterTestSupport.h"

#include <atomic>
#include <chrono>
#include <fstream>

TLogCapture::TLogCapture() : TLoggerHandler(logFinest)
{
    FActive = true;
}

void TLogCapture::Notify(const std::string& AMessage)
{
    // "[dd.mm.yyyy hh:nn:ss.zzz] " is 26 bytes.
    Lines.push_back(AMessage.substr(26));
}

TScratchFolder::TScratchFolder()
{
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The clock value separates runs and the counter separates folders made in one process, even
    // within the same clock tick.
    _path = std::filesystem::temp_directory_path() /
            ("ks-updater-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(_path);
}

TScratchFolder::~TScratchFolder()
{
    // With an error code remove_all reports failure without throwing a filesystem error, which
    // would end the program if it left a destructor.
    std::error_code ec;
    std::filesystem::remove_all(_path, ec);
}

std::string TScratchFolder::Write(const std::string& relative, std::string_view bytes) const
{
    const std::filesystem::path file = _path / std::filesystem::u8path(relative);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file.u8string();
}

std::string ReadBytes(const std::filesystem::path& path)
{
    // Binary mode keeps CR LF as it is on Windows.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef _WIN32
#include <windows.h>

std::filesystem::path FakeMysqldumpPath()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::filesystem::path(self).parent_path() / L"fakemysqldump.exe";
}
#endif
