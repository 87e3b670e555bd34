// Helpers shared by the tests of the Updater's portable units.
#pragma once

#include "LoggerUnit.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The TABLES resource as the program carries it.
std::string_view TablesResourceText();
// The Updater's xml-backup.bat, byte for byte.
std::string_view XmlBackupScriptText();
// The stand-in mysqldump.exe built beside the tests (Windows only).
std::filesystem::path FakeMysqldumpPath();

// Collects the messages logged while it lives, without their time stamps.
class TLogCapture : public TLoggerHandler {
public:
    TLogCapture();
    void SetActive(bool Value) override { FActive = Value; }
    void Notify(const std::string& AMessage) override;
    std::vector<std::string> Lines;
};

// A fresh folder, removed with its contents at the end. Path() uses the
// platform's separators; Name() is the UTF-8 text the Updater's units take.
class TScratchFolder {
public:
    TScratchFolder();
    ~TScratchFolder();
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return _path; }
    std::string Name() const { return _path.u8string(); }
    // Writes a file below the folder (making its folders) and returns its UTF-8 name.
    std::string Write(const std::string& relative, std::string_view bytes) const;

private:
    std::filesystem::path _path;
};

std::string ReadBytes(const std::filesystem::path& path);
