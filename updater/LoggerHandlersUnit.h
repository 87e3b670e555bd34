// The file handler of the logger: one line per message, CR LF, in the ANSI
// code page, handed to the operating system before Notify returns.
#pragma once

#include "LoggerUnit.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

// An I/O failure while opening the log file.
class EInOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TFileLoggerHandler : public TLoggerHandler {
public:
    // Registers at once; touches no file until activated. MaxFileLogSize is in whole MiB.
    TFileLoggerHandler(int32_t ALevel, const std::string& AFileName, int32_t MaxFileLogSize);
    ~TFileLoggerHandler() override;

    // True opens the file (rotating it when it has reached the limit) and throws
    // EInOutError when it cannot, leaving the handler inactive; False closes it.
    void SetActive(bool Value) override;
    // Writes the line and CR LF and flushes; write errors are swallowed.
    void Notify(const std::string& AMessage) override;

    // The rotation name: the file name with its extension replaced by ".bak".
    static std::string BackupName(const std::string& fileName);

private:
    void OpenLogFile();
    void CloseLogFile();

    int32_t _maxFileLogSize;
    std::FILE* _file = nullptr;
    std::string _fileName;
};
