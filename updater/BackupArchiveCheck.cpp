#include "BackupArchiveCheck.h"

#include <zip.h>

#include <memory>

namespace {
constexpr std::size_t ReadBlockSize = 128 << 10;

struct TArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct TEntryClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

bool IsFolderName(const char* name)
{
    const std::string_view text(name);
    return !text.empty() && (text.back() == '\\' || text.back() == '/');
}

// Reads the entry's data to its end, which has libzip compare it with the entry's CRC; returns
// the count read, with the reason in `failure` when it could not be read.
std::uint64_t ReadEntry(zip_t* archive, zip_uint64_t index, const char* name, char* block, std::string& failure)
{
    const std::unique_ptr<zip_file_t, TEntryClose> file(zip_fopen_index(archive, index, 0));
    if (!file) {
        failure = std::string("cannot open ") + name + ": " + zip_strerror(archive);
        return 0;
    }
    std::uint64_t total = 0;
    for (;;) {
        const zip_int64_t count = zip_fread(file.get(), block, ReadBlockSize);
        if (count < 0) {
            failure = std::string("cannot read ") + name + " back: " + zip_file_strerror(file.get());
            return total;
        }
        if (count == 0)
            return total;
        total += static_cast<std::uint64_t>(count);
    }
}

// The first fault of the archive's own entries, read back one by one; counts them on the way.
std::string CheckEntries(zip_t* archive, TArchiveCheck& check)
{
    const std::unique_ptr<char[]> block(new char[ReadBlockSize]);
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        if (zip_stat_index(archive, index, 0, &stat) != 0)
            return "cannot read entry " + std::to_string(i + 1) + ": " + zip_strerror(archive);
        std::string failure;
        const std::uint64_t read =
            IsFolderName(stat.name) ? stat.size : ReadEntry(archive, index, stat.name, block.get(), failure);
        if (!failure.empty())
            return failure;
        if (IsFolderName(stat.name) && stat.size != 0)
            return std::string("the folder entry ") + stat.name + " holds data";
        if (read != stat.size)
            return std::string(stat.name) + " reads back " + std::to_string(read) + " bytes, not " +
                   std::to_string(stat.size);
        ++check.Entries;
        check.Bytes += stat.size;
    }
    return {};
}

// The first listed entry the archive does not hold as listed.
std::string CheckListed(zip_t* archive, const TBackupListing& listing)
{
    for (const auto* entries : {&listing.Files, &listing.Folders}) {
        for (const TBackupEntry& entry : *entries) {
            const zip_int64_t index = zip_name_locate(archive, entry.Name.c_str(), 0);
            zip_stat_t stat;
            if (index < 0 || zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0)
                return entry.Name + " is missing";
            if (stat.size != entry.Size)
                return entry.Name + " holds " + std::to_string(stat.size) + " bytes, the listed file " +
                       std::to_string(entry.Size);
        }
    }
    return {};
}
} // namespace

TArchiveCheck VerifyBackupArchive(const std::filesystem::path& archivePath, const TBackupListing& listing)
{
    TArchiveCheck check;
    int code = ZIP_ER_OK;
    const std::unique_ptr<zip_t, TArchiveDiscard> archive(
        zip_open(archivePath.u8string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        check.Failure = "cannot open " + archivePath.u8string() + ": " + zip_error_strerror(&error);
        zip_error_fini(&error);
        return check;
    }
    check.Failure = CheckEntries(archive.get(), check);
    if (check.Failure.empty())
        check.Failure = CheckListed(archive.get(), listing);
    return check;
}
