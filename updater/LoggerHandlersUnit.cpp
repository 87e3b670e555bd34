/*
 * Keeps a single log file open between activation and deactivation and adds each message to it as
 * one line. SetActive opens and closes the file, Notify writes only while the handle is set, and
 * the destructor closes what is still open. The size limit is looked at only on opening, so a file
 * may grow past it during a run.
 */
#include "LoggerHandlersUnit.h"

#include "FileNames.h"
#include "PlatformText.h"

#include <filesystem>
#include <system_error>

TFileLoggerHandler::TFileLoggerHandler(int32_t ALevel, const std::string& AFileName, int32_t MaxFileLogSize)
    : TLoggerHandler(ALevel), _maxFileLogSize(MaxFileLogSize), _fileName(AFileName)
{
}

TFileLoggerHandler::~TFileLoggerHandler()
{
    CloseLogFile();
}

std::string TFileLoggerHandler::BackupName(const std::string& fileName)
{
    const size_t dot = fileName.find_last_of('.');
    const size_t slash = fileName.find_last_of("\\/:");
    // A dot before the last separator belongs to a folder: "C:\logs.d\run" becomes
    // "C:\logs.d\run.bak", not "C:\logs.bak".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? fileName.substr(0, dot) : fileName) + ".bak";
}

void TFileLoggerHandler::SetActive(bool Value)
{
    if (Value == FActive)
        return;
    if (Value) {
        OpenLogFile();
        FActive = true;
    } else {
        FActive = false;
        CloseLogFile();
    }
}

void TFileLoggerHandler::Notify(const std::string& AMessage)
{
    try {
        std::string bytes = SystemText().Utf8ToAnsi(AMessage);
        bytes += "\r\n";
        if (_file) {
            std::fwrite(bytes.data(), 1, bytes.size(), _file);
            std::fflush(_file);
        }
    } catch (...) {
        // A line that cannot be written is lost; logging goes on.
    }
}

void TFileLoggerHandler::OpenLogFile()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path = FsPath(_fileName);
    uint64_t mebibytes = 0;
    if (fs::exists(path, ec)) {
        const uintmax_t bytes = fs::file_size(path, ec);
        if (!ec)
            mebibytes = bytes / 1024 / 1024;
    }
    const char* mode = "ab";
    // The size is rounded down: with a limit of 5, a file of 5.9 MiB rotates and one of 4.9 MiB is
    // appended to. A limit of 0 starts afresh at every opening. Negative limits are caught before
    // the cast, which would turn them into huge numbers.
    if (_maxFileLogSize < 0 || mebibytes >= static_cast<uint64_t>(_maxFileLogSize)) {
        const fs::path backup = FsPath(BackupName(_fileName));
        fs::remove(backup, ec);
        if (fs::exists(path, ec))
            fs::rename(path, backup, ec);
        mode = "wb";
    }
    _file = OpenFile(_fileName, mode);
    if (!_file)
        throw EInOutError("Cannot open log file \"" + _fileName + "\": " + LastErrorText());
}

void TFileLoggerHandler::CloseLogFile()
{
    if (_file) {
        std::fclose(_file);
        _file = nullptr;
    }
}
