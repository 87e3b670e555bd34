#include "BackupArchive.h"

#include "BackupArchiveFile.h"
#include "BackupFileReader.h"
#include "BackupFileSystem.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
// libzip pulls file data in 8 KB pieces; the files are read in blocks this large instead,
// which saves most of the system calls (BackupArchiveFile.h does the same for the output).
// Measured: blocks of a megabyte cost more system time than these, which stay in the cache.
constexpr std::size_t ReadBlockSize = 128 << 10;
// Entries carry MS-DOS attributes, as Windows archivers write them: folders the directory
// attribute, files none.
constexpr zip_uint32_t DosFileAttributes = 0;
constexpr zip_uint32_t DosDirectoryAttribute = 0x10;

// Hands the archive's files to libzip straight from disk. libzip opens, reads and closes
// them one after the other while it writes the archive, so one reader and one block serve all.
class TFileFeeder {
public:
    explicit TFileFeeder(std::size_t count)
    {
        _slots.reserve(count);
        zip_error_init(&_error);
    }
    ~TFileFeeder() { zip_error_fini(&_error); }
    TFileFeeder(const TFileFeeder&) = delete;
    TFileFeeder& operator=(const TFileFeeder&) = delete;

    // A libzip source of the entry's file, owned by `archive` once added to it.
    zip_source_t* SourceFor(zip_t* archive, const TBackupEntry& entry)
    {
        _slots.push_back({this, &entry});
        return zip_source_function(archive, &Serve, &_slots.back());
    }
    // Why a file could not be packed; empty while every file could.
    const std::string& Failure() const { return _failure; }

private:
    struct TSlot {
        TFileFeeder* Feeder;
        const TBackupEntry* Entry;
    };

    static zip_int64_t Serve(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        const TSlot& slot = *static_cast<TSlot*>(userdata);
        return slot.Feeder->Serve(*slot.Entry, data, length, command);
    }

    zip_int64_t Serve(const TBackupEntry& entry, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        std::error_code error;
        switch (command) {
        case ZIP_SOURCE_OPEN:
            _begin = _end = 0;
            if (!_reader.Open(std::filesystem::path(entry.Path), error))
                return Fail(entry, ZIP_ER_OPEN, error);
            return 0;
        case ZIP_SOURCE_READ: {
            if (_begin == _end) {
                const std::int64_t count = _reader.Read(_block.get(), ReadBlockSize, error);
                if (count < 0)
                    return Fail(entry, ZIP_ER_READ, error);
                _begin = 0;
                _end = static_cast<std::size_t>(count);
            }
            const std::size_t count = std::min<std::size_t>(length, _end - _begin);
            std::memcpy(data, _block.get() + _begin, count);
            _begin += count;
            return static_cast<zip_int64_t>(count);
        }
        case ZIP_SOURCE_CLOSE:
            _reader.Close();
            return 0;
        case ZIP_SOURCE_STAT: {
            // The listed size lets libzip choose a ZIP64 header for a file over 4 GiB up front.
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            stat->size = entry.Size;
            stat->valid |= ZIP_STAT_SIZE;
            return 0;
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&_error, data, length);
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&_error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    zip_int64_t Fail(const TBackupEntry& entry, int zipError, const std::error_code& error)
    {
        zip_error_set(&_error, zipError, error.value());
        _failure = "Cannot " + std::string(zipError == ZIP_ER_OPEN ? "open " : "read ") +
                   std::filesystem::path(entry.Path).u8string() + ": " + error.message();
        return -1;
    }

    std::vector<TSlot> _slots;
    std::unique_ptr<char[]> _block{new char[ReadBlockSize]};
    std::size_t _begin = 0;
    std::size_t _end = 0;
    TBackupFileReader _reader;
    zip_error_t _error;
    std::string _failure;
};

// Frees an archive that was not closed, dropping every change.
struct TArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using TArchive = std::unique_ptr<zip_t, TArchiveDiscard>;

// When a file of that name exists and libzip finds it inconsistent or no archive at all (one cut
// short has no end record), renames it to the first free "<name>.damaged-N.zip" beside it and
// returns that path; else returns an empty one.
std::filesystem::path MoveAsideWhenDamaged(const std::filesystem::path& archivePath)
{
    int code = ZIP_ER_OK;
    zip_t* existing = zip_open(archivePath.u8string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (existing != nullptr) {
        zip_discard(existing);
        return {};
    }
    // A missing file is created by the open that follows; one that cannot be read, refused by it.
    if (code != ZIP_ER_INCONS && code != ZIP_ER_NOZIP)
        return {};
    for (int number = 1;; ++number) {
        std::filesystem::path aside = archivePath;
        aside.replace_extension(std::filesystem::u8path(".damaged-" + std::to_string(number)) +=
                                archivePath.extension());
        std::error_code error;
        if (RenameNoReplace(archivePath.native(), aside.native(), error))
            return aside;
        if (error != std::errc::file_exists)
            throw EBackupError("Cannot move the damaged archive " + archivePath.u8string() +
                               " aside: " + error.message());
    }
}

[[noreturn]] void ThrowArchiveError(const std::string& archiveName, zip_t* archive)
{
    throw EBackupError("Cannot write the archive " + archiveName + ": " + zip_strerror(archive));
}

void AddEntry(const std::string& archiveName, zip_t* archive, const TBackupEntry& entry, zip_source_t* source,
              zip_uint32_t attributes)
{
    if (source == nullptr)
        ThrowArchiveError(archiveName, archive);
    const zip_int64_t index = zip_file_add(archive, entry.Name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        throw EBackupError("Cannot add " + entry.Name + " to the archive " + archiveName + ": " +
                           zip_strerror(archive));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, at, ZIP_CM_STORE, 0) != 0 ||
        zip_file_set_mtime(archive, at, entry.ModTime, 0) != 0 ||
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_DOS, attributes) != 0)
        ThrowArchiveError(archiveName, archive);
}
} // namespace

std::filesystem::path AddToBackupArchive(const std::filesystem::path& archivePath, const TBackupListing& listing)
{
    if (listing.Files.empty() && listing.Folders.empty())
        return {};
    std::filesystem::path damaged = MoveAsideWhenDamaged(archivePath);
    const std::string archiveName = archivePath.u8string();
    // Declared first, so that they outlive the archive, which calls back to free its sources.
    TFileFeeder feeder(listing.Files.size());
    TBackupArchiveFile archiveFile(archivePath);
    zip_error_t error;
    zip_error_init(&error);
    // The archive takes the output source over once opened, not before.
    zip_source_t* output = archiveFile.CreateSource(&error);
    TArchive archive(output == nullptr ? nullptr : zip_open_from_source(output, ZIP_CREATE | ZIP_CHECKCONS, &error));
    if (!archive) {
        zip_source_free(output);
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw EBackupError("Cannot open the archive " + archiveName + ": " + reason);
    }
    zip_error_fini(&error);

    for (const TBackupEntry& file : listing.Files)
        AddEntry(archiveName, archive.get(), file, feeder.SourceFor(archive.get(), file), DosFileAttributes);
    for (const TBackupEntry& folder : listing.Folders)
        AddEntry(archiveName, archive.get(), folder, zip_source_buffer(archive.get(), nullptr, 0, 0),
                 DosDirectoryAttribute);

    if (zip_close(archive.get()) != 0) {
        if (!feeder.Failure().empty())
            throw EBackupError(feeder.Failure());
        ThrowArchiveError(archiveName, archive.get());
    }
    archive.release();
    archiveFile.Finish();
    return damaged;
}
