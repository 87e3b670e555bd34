#include "BackupListing.h"

#include <algorithm>

namespace {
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
        Walk(NativePath(_sourceDir));
        return std::move(_listing);
    }

private:
    // A folder's files are packed only when the folder is, and a folder is left out with
    // all it holds, since their paths share its beginning; so only folders and links are tested.
    void Walk(const TNativePath& folder)
    {
        std::vector<TFolderItem> items = ReadFolder(folder);
        std::sort(items.begin(), items.end(),
                  [](const TFolderItem& a, const TFolderItem& b) { return a.Name < b.Name; });
        for (const TFolderItem& item : items) {
            if (item.Kind == TItemKind::ikFile)
                _listing.Files.push_back(
                    {EntryName(item.Name, false), NativeChild(folder, item.Name), item.Size, item.ModTime});
        }
        for (const TFolderItem& item : items) {
            if (item.Kind != TItemKind::ikFolder && item.Kind != TItemKind::ikLink)
                continue;
            const bool link = item.Kind == TItemKind::ikLink;
            std::string entryName = EntryName(item.Name, !link);
            // A folder's own path lacks the backslash that ends its entry name.
            if (IsBackupExcluded(_sourceDir + entryName.substr(0, entryName.size() - (link ? 0 : 1)), _exclude, _text))
                continue;
            if (link) {
                _listing.Links.push_back(std::move(entryName));
                continue;
            }
            const TNativePath path = NativeChild(folder, item.Name);
            _listing.Folders.push_back({std::move(entryName), path, 0, item.ModTime});
            _components.push_back(item.Name);
            Walk(path);
            _components.pop_back();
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
    return PrefixLengthIgnoreCase(path, backupExclude, text) != std::string_view::npos;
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
    return TBackupLister(sourceDir, text).List();
}
