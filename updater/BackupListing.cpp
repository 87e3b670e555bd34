#include "BackupListing.h"

#include "BackupFileReader.h"

#include <algorithm>

namespace {
namespace fs = std::filesystem;

bool EndsWithSeparator(const std::string& path)
{
    return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

class TBackupLister {
public:
    TBackupLister(const std::string& sourceDir, const TPlatformText& text)
        : _sourceDir(sourceDir), _exclude(BackupExcludeOf(sourceDir)), _text(text)
    {
    }

    TBackupListing List()
    {
        Walk(fs::u8path(_sourceDir));
        return std::move(_listing);
    }

private:
    // A folder's files are packed only when the folder is, and a folder is left out with
    // all it holds, since their paths share its beginning; so only folders are tested.
    void Walk(const fs::path& folder)
    {
        struct TChild {
            std::string Name;
            bool Follow;
            bool operator<(const TChild& other) const { return Name < other.Name; }
        };
        std::vector<std::string> files;
        std::vector<TChild> folders;
        for (const fs::directory_entry& item : fs::directory_iterator(folder)) {
            const fs::file_status own = item.symlink_status();
            std::string name = item.path().filename().u8string();
            if (fs::is_directory(own))
                folders.push_back({std::move(name), true});
            // A linked folder is not followed, so that a link to an ancestor cannot loop.
            else if (fs::is_symlink(own) && fs::is_directory(item.status()))
                folders.push_back({std::move(name), false});
            else if (fs::is_regular_file(fs::is_symlink(own) ? item.status() : own))
                files.push_back(std::move(name));
        }
        std::sort(files.begin(), files.end());
        std::sort(folders.begin(), folders.end());

        for (const std::string& name : files) {
            const fs::path path = folder / fs::u8path(name);
            const TFileFacts facts = ReadFileFacts(path);
            _listing.Files.push_back({EntryName(name, false), path.native(), facts.Size, facts.ModTime});
        }
        for (const TChild& child : folders) {
            std::string entryName = EntryName(child.Name, true);
            if (IsBackupExcluded(_sourceDir + entryName.substr(0, entryName.size() - 1), _exclude, _text))
                continue;
            const fs::path path = folder / fs::u8path(child.Name);
            _listing.Folders.push_back({std::move(entryName), path.native(), 0, ReadFileFacts(path).ModTime});
            if (child.Follow) {
                _components.push_back(child.Name);
                Walk(path);
                _components.pop_back();
            }
        }
    }

    std::string EntryName(const std::string& name, bool folder)
    {
        _components.push_back(name);
        std::string entryName = BackupEntryName(_sourceDir, _components, folder);
        _components.pop_back();
        return entryName;
    }

    const std::string& _sourceDir;
    const std::string _exclude;
    const TPlatformText& _text;
    std::vector<std::string> _components;
    TBackupListing _listing;
};
} // namespace

std::string BackupExcludeOf(const std::string& sourceDir)
{
    return sourceDir + (EndsWithSeparator(sourceDir) ? "" : "\\") + "backup";
}

bool IsBackupExcluded(std::string_view path, std::string_view backupExclude, const TPlatformText& text)
{
    // As long a start of `path` as `backupExclude` has characters.
    size_t excludeChars = 0;
    for (size_t pos = 0; pos < backupExclude.size(); ++excludeChars)
        NextUtf8(backupExclude, pos);
    size_t end = 0;
    for (size_t i = 0; i < excludeChars; ++i) {
        if (end >= path.size())
            return false;
        NextUtf8(path, end);
    }
    return text.CompareTextIgnoreCase(path.substr(0, end), backupExclude) == 0;
}

std::string BackupEntryName(const std::string& sourceDir, const std::vector<std::string>& components, bool folder)
{
    std::string name;
    for (const std::string& component : components) {
        if (!name.empty() || !EndsWithSeparator(sourceDir))
            name += '\\';
        name += component;
    }
    if (folder && (!name.empty() || !EndsWithSeparator(sourceDir)))
        name += '\\';
    return name;
}

TBackupListing ListBackupEntries(const std::string& sourceDir, const TPlatformText& text)
{
    try {
        return TBackupLister(sourceDir, text).List();
    } catch (const std::filesystem::filesystem_error& e) {
        throw EBackupError("Cannot list " + e.path1().u8string() + ": " + e.code().message());
    }
}
