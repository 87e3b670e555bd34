#include "BackupUnit.h"

#include "BackupArchive.h"
#include "BackupListing.h"

#include <cstdio>
#include <system_error>

namespace {
namespace fs = std::filesystem;

// A loose copy: its name in the backup folder and where it lies in the web application folder.
struct TLooseCopy {
    const char* FileName;
    const char* Folder;
};

// In the order they are handled.
constexpr TLooseCopy LooseCopies[] = {
    {"servers.properties", "WEB-INF"},  {"messages.properties", "WEB-INF"}, {"ua.txt", ""}, {"info.rtf", ""},
    {"ipfilter.properties", "WEB-INF"}, {"context.xml", "META-INF"},
};

bool IsFile(const fs::path& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return fs::exists(status) && !fs::is_directory(status);
}

// Windows refuses to delete read-only files, which copies of read-only originals are.
void MakeWritable(const fs::path& path)
{
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow, ignored);
}

std::error_code RemoveFile(const fs::path& path)
{
    std::error_code error;
    if (!fs::remove(path, error) && error) {
        MakeWritable(path);
        error.clear();
        fs::remove(path, error);
    }
    return error;
}

std::error_code RemoveFolder(const fs::path& path)
{
    std::error_code error;
    fs::remove_all(path, error);
    if (error) {
        MakeWritable(path);
        for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error))
            MakeWritable(it->path());
        error.clear();
        fs::remove_all(path, error);
    }
    return error;
}
} // namespace

std::string BackupArchiveName(const std::tm& localTime)
{
    char name[40];
    std::snprintf(name, sizeof name, "%04d-%02d-%02d %02d.%02d.%02d.zip", localTime.tm_year + 1900,
                  localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
    return name;
}

std::tm LocalTimeNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

fs::path BackupOldKestrinFiles(const TBackupFolders& folders, const TBackupLog& log, const TLocalClock& clock)
{
    const fs::path backupFolder = fs::u8path(folders.DestDir) / "backup";
    const fs::path webApp = fs::u8path(folders.SourceDir) / "tomcat" / "webapps" / fs::u8path(folders.WebAppName);
    std::error_code error;
    fs::create_directories(backupFolder, error);

    for (const TLooseCopy& copy : LooseCopies) {
        const fs::path target = backupFolder / copy.FileName;
        if (!IsFile(target))
            continue;
        error = RemoveFile(target);
        log(std::string("Delete ") + copy.FileName + " from backup folder");
        if (error)
            log(std::string("Could not delete ") + copy.FileName + " from backup folder: " + error.message());
    }
    for (const TLooseCopy& copy : LooseCopies) {
        const fs::path source = webApp / copy.Folder / copy.FileName;
        if (!IsFile(source))
            continue;
        fs::copy_file(source, backupFolder / copy.FileName, fs::copy_options::overwrite_existing, error);
        log(std::string("Backing up ") + copy.FileName + " to backup folder");
        if (error)
            log(std::string("Could not back up ") + copy.FileName + ": " + error.message());
    }

    const fs::path maps = backupFolder / "maps";
    RemoveFolder(maps);
    const fs::path sourceMaps = webApp / "images" / "maps";
    if (fs::is_directory(sourceMaps, error)) {
        fs::copy(sourceMaps, maps, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
        log("Backing up map backgrounds to backup folder");
        if (error)
            log("Could not back up map backgrounds: " + error.message());
    }

    const fs::path archive = backupFolder / fs::u8path(BackupArchiveName(clock()));
    if (!fs::is_directory(fs::u8path(folders.SourceDir), error))
        return {};
    AddToBackupArchive(archive, ListBackupEntries(folders.SourceDir));
    return archive;
}
