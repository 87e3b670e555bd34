/*
 * Walks the installation folder and builds the list of files, folders and links that the archive
 * is made from. TBackupLister reads one folder at a time, sorts it, records its files and then
 * goes down into its subfolders, keeping the names on the way down in a stack. Entry names are
 * built from that stack, and NativeEntryPath turns such a name back into a path.
 */
#include "BackupListing.h"

#include <algorithm>

namespace {
bool EndsWithSeparator(const std::string& path)
{
    return !path.empty() && (path.back() == '\\' || path.back() == '/');
}

// Good for a single List call, which moves the result out. It refers to the caller's folder string
// and text rules, so both must outlive it.
class TBackupLister {
public:
    TBackupLister(const std::string& sourceDir, const TPlatformText& text)
        : _sourceDir(sourceDir), _exclude(BackupExcludeOf(sourceDir)), _text(text)
    {
    }

    TBackupListing List()
    {
        _listing.Root = NativePath(_sourceDir);
        Walk(_listing.Root);
        return std::move(_listing);
    }

private:
    // A folder's files are packed only when the folder is, and a folder is left out with
    // all it holds, since their paths share its beginning; so only folders and links are tested.
    void Walk(const TNativePath& folder)
    {
        std::vector<TFolderItem> items = ReadFolder(folder);
        // std::string compares bytes as unsigned values, so "Z" comes before "a", and the order
        // does not depend on the file system.
        std::sort(items.begin(), items.end(),
                  [](const TFolderItem& a, const TFolderItem& b) { return a.Name < b.Name; });
        for (const TFolderItem& item : items) {
            if (item.Name.find('\\') != std::string::npos)
                throw EBackupError("Cannot pack " + PathText(NativeChild(folder, item.Name)) +
                                   ": its name holds a backslash, the archive's separator");
            if (item.Kind == TItemKind::ikFile)
                _listing.Files.push_back({EntryName(item.Name, false), item.Size, item.ModTime});
        }
        for (const TFolderItem& item : items) {
            // What is neither file, folder nor link is left out without a record.
            if (item.Kind != TItemKind::ikFolder && item.Kind != TItemKind::ikLink)
                continue;
            const bool link = item.Kind == TItemKind::ikLink;
            // With "C:\old" as the source, the folder entry "\backup\" is tested as
            // "C:\old\backup" and left out; so is "\backup2\", which begins the same way.
            std::string entryName = EntryName(item.Name, !link);
            // A folder's own path lacks the backslash that ends its entry name.
            if (IsBackupExcluded(_sourceDir + entryName.substr(0, entryName.size() - (link ? 0 : 1)), _exclude, _text))
                continue;
            if (link) {
                _listing.Links.push_back(std::move(entryName));
                continue;
            }
            const TNativePath path = NativeChild(folder, item.Name);
            // Recorded before the walk goes down, so a folder stands ahead of its subfolders in
            // the list.
            _listing.Folders.push_back({std::move(entryName), 0, item.ModTime});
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
    // The names from the installation folder down to the one being walked; each push is matched by
    // a pop, so siblings start from the same stack.
    std::vector<std::string> _components;
    TBackupListing _listing;
};
} // namespace

std::string BackupExcludeOf(const std::string& sourceDir)
{
    // Joined with a backslash on every platform, because BackupEntryName does the same and the two
    // are compared as text.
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
        // Source folder and entry name put together give exactly one separator between them:
        // "C:\old" gives "\tomcat\conf\", while "C:\" gives "tomcat\conf\".
        if (!name.empty() || !EndsWithSeparator(sourceDir))
            name += '\\';
        name += component;
    }
    if (folder && (!name.empty() || !EndsWithSeparator(sourceDir)))
        name += '\\';
    return name;
}

TNativePath NativeEntryPath(const TNativePath& root, std::string_view entryName)
{
    TNativePath path = root;
    while (!entryName.empty()) {
        // For "\tomcat\conf\" the first end is 0 and joins nothing, then "tomcat" ends at 6 and
        // "conf" at 4. A last name without a backslash ends at the string's size, and the prefix
        // removed is held to that size too.
        const std::size_t end = std::min(entryName.find('\\'), entryName.size());
        if (end > 0)
            path = NativeChild(path, std::string(entryName.substr(0, end)));
        entryName.remove_prefix(std::min(end + 1, entryName.size()));
    }
    return path;
}

TBackupListing ListBackupEntries(const std::string& sourceDir, const TPlatformText& text)
{
    return TBackupLister(sourceDir, text).List();
}
