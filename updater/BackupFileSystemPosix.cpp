/*
 * Lists, copies, removes and renames files on POSIX with lstat, readdir and std::filesystem. What
 * an item is gets decided from its own status, without following a link, before it is copied or
 * removed. A folder copy runs through CopyTree and CopyItem, which call each other down the tree.
 * Failures come back as an error_code, except in listing a folder, which throws.
 */
#include "BackupFileSystem.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {
namespace fs = std::filesystem;

// errno values belong to the generic category, so a caller can compare the result with std::errc.
std::error_code LastError()
{
    return {errno, std::generic_category()};
}

// The mode must come from a call that does not follow links, as in KindOf and ReadFolder;
// otherwise a link would arrive here as whatever it names.
TItemKind KindOfMode(mode_t mode)
{
    if (S_ISLNK(mode))
        return TItemKind::ikLink;
    if (S_ISDIR(mode))
        return TItemKind::ikFolder;
    return S_ISREG(mode) ? TItemKind::ikFile : TItemKind::ikOther;
}

[[noreturn]] void CannotList(const TNativePath& path)
{
    throw EBackupError("Cannot list " + path + ": " + LastError().message());
}

// unique_ptr does not call this for a null pointer, so a failed opendir closes nothing, while a
// throw in mid-listing still closes the folder.
struct TFolderCloser {
    void operator()(DIR* folder) const { closedir(folder); }
};

// Keeps the first failure.
void Keep(std::error_code& first, const std::error_code& error)
{
    if (!first)
        first = error;
}

// A link at `target` is removed, so that a copy replaces it instead of writing through it.
void RemoveLinkAt(const fs::path& target, std::error_code& error)
{
    // The status of a missing target can come back as an error, though it is no obstacle to a
    // copy; hence the clearing below. A real obstacle shows again in the copy itself.
    if (fs::is_symlink(fs::symlink_status(target, error)))
        fs::remove(target, error);
    else
        error.clear();
}

void CopyTree(const fs::path& from, const fs::path& to, std::error_code& error);

// Copies one item of a folder. A link is a failure: open(2) refuses to follow one with ELOOP,
// and so does this copy.
void CopyItem(const fs::path& source, fs::file_status status, const fs::path& target, std::error_code& error)
{
    if (fs::is_symlink(status)) {
        error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    } else if (fs::is_directory(status)) {
        CopyTree(source, target, error);
    } else if (fs::is_regular_file(status)) {
        RemoveLinkAt(target, error);
        if (!error)
            fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
    } else {
        error = std::make_error_code(std::errc::not_supported);
    }
}

// Copies the folder `from` as `to`, going on past failures; the first one is kept in `error`.
void CopyTree(const fs::path& from, const fs::path& to, std::error_code& error)
{
    // This one is for the folder's own creation and listing, itemError for a single item: a failed
    // item does not end the loop, a broken listing does.
    std::error_code step;
    fs::create_directory(to, step);
    // A link of that name would take the copy elsewhere.
    if (!step && !fs::is_directory(fs::symlink_status(to, step)))
        step = std::make_error_code(std::errc::not_a_directory);
    if (step)
        return Keep(error, step);
    for (fs::directory_iterator item(from, step), end; !step && item != end; item.increment(step)) {
        std::error_code itemError;
        const fs::file_status status = item->symlink_status(itemError);
        if (!itemError)
            CopyItem(item->path(), status, to / item->path().filename(), itemError);
        Keep(error, itemError);
    }
    // A listing that could not be opened or broke off left the loop with its reason in step.
    Keep(error, step);
}
} // namespace

TNativePath NativePath(const std::string& path)
{
    return path;
}

TNativePath NativeChild(const TNativePath& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + '/' + name;
}

std::string PathText(const TNativePath& path)
{
    return path;
}

TItemKind KindOf(const TNativePath& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? KindOfMode(st.st_mode) : TItemKind::ikNone;
}

std::vector<TFolderItem> ReadFolder(const TNativePath& folder)
{
    const std::unique_ptr<DIR, TFolderCloser> listing(::opendir(folder.c_str()));
    if (!listing)
        CannotList(folder);
    std::vector<TFolderItem> items;
    for (;;) {
        // readdir returns null both at the end and on failure; only an errno zeroed beforehand
        // tells the two apart.
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (entry == nullptr) {
            if (errno != 0)
                CannotList(folder);
            return items;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        // An item that vanishes after readdir named it fails the whole listing instead of silently
        // missing from it.
        if (::fstatat(::dirfd(listing.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            CannotList(NativeChild(folder, name));
        const TItemKind kind = KindOfMode(st.st_mode);
        items.push_back(
            {name, kind, kind == TItemKind::ikFile ? static_cast<std::uint64_t>(st.st_size) : 0, st.st_mtime});
    }
}

bool MakeFolders(const TNativePath& folder, std::error_code& error)
{
    // create_directories returns false when the folder was there already, so success is read from
    // the error.
    fs::create_directories(folder, error);
    return !error;
}

bool RemoveItem(const TNativePath& path, std::error_code& error)
{
    // fs::remove would delete an empty folder too, so a folder is refused first.
    if (fs::is_directory(fs::symlink_status(path, error)))
        error = std::make_error_code(std::errc::is_a_directory);
    else if (!error)
        fs::remove(path, error);
    return !error;
}

bool CopyFileTo(const TNativePath& source, const TNativePath& target, std::error_code& error)
{
    RemoveLinkAt(target, error);
    if (!error)
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
    return !error;
}

bool RemoveFolderTree(const TNativePath& folder, std::error_code& error)
{
    // remove_all alone would delete a plain file and count a missing path as success; with this
    // test both fail.
    const fs::file_status status = fs::symlink_status(folder, error);
    if (!error && !fs::is_symlink(status) && !fs::is_directory(status))
        error = std::make_error_code(std::errc::not_a_directory);
    // remove_all removes a link itself, at the top too, and never descends through one.
    if (!error)
        fs::remove_all(folder, error);
    return !error;
}

bool CopyFolderInto(const TNativePath& source, const TNativePath& destination, std::error_code& error)
{
    error.clear();
    const fs::file_status status = fs::symlink_status(source, error);
    if (!error && !fs::is_directory(status))
        error = std::make_error_code(fs::is_symlink(status) ? std::errc::too_many_symbolic_link_levels
                                                            : std::errc::not_a_directory);
    if (!error)
        fs::create_directory(destination, error);
    // "/app/images/maps" copied into "/old/backup" becomes "/old/backup/maps".
    if (!error)
        CopyTree(source, fs::path(destination) / fs::path(source).filename(), error);
    return !error;
}

bool RenameNoReplace(const TNativePath& from, const TNativePath& to, std::error_code& error)
{
    // The system tests and renames in one step; a separate test beforehand would leave time for
    // something to appear at the new name.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    error = LastError();
    return false;
}
