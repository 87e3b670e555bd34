#include "BackupArchive.h"

#include "BackupFileReader.h"
#include "BackupFileSystem.h"
#include "BackupTempFile.h"
#include "BackupZipWriter.h"

#include <zip.h>
#include <zlib.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {
// Entries carry MS-DOS attributes, as Windows archivers write them: folders the directory
// attribute, files none.
constexpr std::uint32_t DosFileAttributes = 0;
constexpr std::uint32_t DosDirectoryAttribute = 0x10;
// The files are read in blocks this large, which keep the system calls few and stay in the
// processor's cache, into a ring of this many, which lets the reader run ahead of the writer.
constexpr std::size_t BlockSize = 256 << 10;
constexpr std::size_t RingSize = 8;

// Reads the files one after the other on a thread of its own, into a small ring of blocks,
// while the caller computes each block's CRC and writes it: reading and writing overlap, and
// the CRC runs on the second processor.
class TFileStream {
public:
    // One block of a file's data, in file order.
    struct TBlock {
        const char* Data = nullptr;
        std::size_t Size = 0;
        // Whether the file ends with this block.
        bool Last = false;
        // Why the file could not be read; the stream ends with it.
        std::string Failure;
    };

    // Reads `files` below `root` in their order; they must outlive the stream.
    TFileStream(const TNativePath& root, const std::vector<const TBackupEntry*>& files) : _root(root), _files(files)
    {
        for (TSlot& slot : _ring)
            slot.Data.reset(new char[BlockSize]);
        _reader = std::thread([this] {
            // Nothing may escape a thread; what stops the reader ends the stream with its reason.
            try {
                ReadAll();
            } catch (const std::exception& e) {
                Publish(0, std::string("Cannot read the files: ") + e.what());
            }
        });
    }
    // Stops the reader where it is, also when the caller gave up on the stream.
    ~TFileStream()
    {
        {
            const std::lock_guard<std::mutex> lock(_mutex);
            _cancelled = true;
        }
        _changed.notify_all();
        _reader.join();
    }
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // The next block; valid until Release.
    const TBlock& Next()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _changed.wait(lock, [this] { return _written != _taken; });
        return _ring[_taken % RingSize].Block;
    }
    void Release()
    {
        {
            const std::lock_guard<std::mutex> lock(_mutex);
            ++_taken;
        }
        _changed.notify_all();
    }

private:
    struct TSlot {
        std::unique_ptr<char[]> Data;
        TBlock Block;
    };

    void ReadAll()
    {
        TBackupFileReader reader;
        for (const TBackupEntry* file : _files) {
            const TNativePath path = NativeEntryPath(_root, file->Name);
            std::error_code error;
            bool last = false;
            if (!reader.Open(std::filesystem::path(path), error)) {
                Publish(0, "Cannot open " + PathText(path) + ": " + error.message());
                return;
            }
            while (!last) {
                TSlot* slot = FreeSlot();
                if (slot == nullptr)
                    return;
                std::size_t filled = 0;
                while (filled < BlockSize) {
                    const std::int64_t count = reader.Read(slot->Data.get() + filled, BlockSize - filled, error);
                    if (count < 0) {
                        Publish(0, "Cannot read " + PathText(path) + ": " + error.message());
                        return;
                    }
                    if (count == 0) {
                        last = true;
                        break;
                    }
                    filled += static_cast<std::size_t>(count);
                }
                Publish(filled, {}, last);
            }
            reader.Close();
        }
    }

    // The slot the reader fills next, once the caller is done with it; nullptr when cancelled.
    TSlot* FreeSlot()
    {
        std::unique_lock<std::mutex> lock(_mutex);
        _changed.wait(lock, [this] { return _cancelled || _written - _taken < RingSize; });
        return _cancelled ? nullptr : &_ring[_written % RingSize];
    }

    // Hands the slot being filled over: `size` bytes, or a failure, which ends the file and the stream.
    void Publish(std::size_t size, std::string failure, bool last = true)
    {
        if (!failure.empty() && FreeSlot() == nullptr)
            return;
        {
            const std::lock_guard<std::mutex> lock(_mutex);
            TSlot& slot = _ring[_written % RingSize];
            slot.Block.Data = slot.Data.get();
            slot.Block.Size = size;
            slot.Block.Last = last;
            slot.Block.Failure = std::move(failure);
            ++_written;
        }
        _changed.notify_all();
    }

    const TNativePath& _root;
    const std::vector<const TBackupEntry*>& _files;
    TSlot _ring[RingSize];
    std::mutex _mutex;
    std::condition_variable _changed;
    // Blocks handed over by the reader and taken back by the caller, counted from the start.
    std::size_t _written = 0;
    std::size_t _taken = 0;
    bool _cancelled = false;
    std::thread _reader;
};

// Frees an archive opened for reading.
struct TArchiveDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using TArchive = std::unique_ptr<zip_t, TArchiveDiscard>;

// The archive of that name, to add to; none when there is no such file. One that libzip finds
// inconsistent or no archive at all (one cut short has no end record) is renamed to the first
// free "<name>.damaged-N.zip" beside it, which `damaged` then names.
TArchive OpenEarlier(const std::filesystem::path& archivePath, std::filesystem::path& damaged)
{
    int code = ZIP_ER_OK;
    TArchive earlier(zip_open(archivePath.u8string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (earlier || code == ZIP_ER_NOENT)
        return earlier;
    if (code != ZIP_ER_INCONS && code != ZIP_ER_NOZIP) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw EBackupError("Cannot open the archive " + archivePath.u8string() + ": " + reason);
    }
    for (int number = 1;; ++number) {
        std::filesystem::path aside = archivePath;
        aside.replace_extension(std::filesystem::u8path(".damaged-" + std::to_string(number)) +=
                                archivePath.extension());
        std::error_code error;
        if (RenameNoReplace(archivePath.native(), aside.native(), error)) {
            damaged = aside;
            return {};
        }
        if (error != std::errc::file_exists)
            throw EBackupError("Cannot move the damaged archive " + archivePath.u8string() +
                               " aside: " + error.message());
    }
}

// The order the entries are written in. An entry of the earlier archive keeps its place, and so
// does one the listing replaces with its entry of the same name; the listing's other files, then
// its other folders, follow in listing order.
struct TWriteOrder {
    // The listed entry that replaces an entry of the earlier archive, when one does.
    struct TReplacement {
        const TBackupEntry* Entry;
        bool Folder;
    };
    // One per entry of the earlier archive.
    std::vector<TReplacement> Earlier;
    // The files in the order they are written, for the stream to read.
    std::vector<const TBackupEntry*> Files;
    // The folders written after the earlier entries.
    std::vector<const TBackupEntry*> Folders;
};

TWriteOrder WriteOrderOf(zip_t* earlier, const TBackupListing& listing)
{
    TWriteOrder order;
    std::unordered_map<std::string_view, TWriteOrder::TReplacement> listed;
    const zip_int64_t count = earlier == nullptr ? 0 : zip_get_num_entries(earlier, 0);
    if (count > 0) {
        for (const TBackupEntry& file : listing.Files)
            listed.emplace(file.Name, TWriteOrder::TReplacement{&file, false});
        for (const TBackupEntry& folder : listing.Folders)
            listed.emplace(folder.Name, TWriteOrder::TReplacement{&folder, true});
    }
    std::unordered_set<const TBackupEntry*> placed;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(earlier, static_cast<zip_uint64_t>(i), 0);
        if (name == nullptr)
            throw EBackupError("cannot read entry " + std::to_string(i + 1) + " of it: " + zip_strerror(earlier));
        const auto found = listed.find(name);
        TWriteOrder::TReplacement replacement = found == listed.end() ? TWriteOrder::TReplacement{} : found->second;
        // An earlier archive that holds a name twice gets the listed entry once.
        if (replacement.Entry != nullptr && !placed.insert(replacement.Entry).second)
            replacement.Entry = nullptr;
        order.Earlier.push_back(replacement);
        if (replacement.Entry != nullptr && !replacement.Folder)
            order.Files.push_back(replacement.Entry);
    }
    for (const TBackupEntry& file : listing.Files)
        if (placed.count(&file) == 0)
            order.Files.push_back(&file);
    for (const TBackupEntry& folder : listing.Folders)
        if (placed.count(&folder) == 0)
            order.Folders.push_back(&folder);
    return order;
}

// Carries the entry of the earlier archive over as it is, its data still compressed if it was.
void CopyEarlierEntry(zip_t* earlier, zip_uint64_t index, char* block, TBackupZipWriter& writer)
{
    zip_stat_t stat;
    if (zip_stat_index(earlier, index, 0, &stat) != 0)
        throw EBackupError("cannot read entry " + std::to_string(index + 1) + " of it: " + zip_strerror(earlier));
    if (stat.encryption_method != ZIP_EM_NONE)
        throw EBackupError(std::string("its entry ") + stat.name + " is encrypted and cannot be carried over");
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(earlier, index, 0, &system, &attributes) != 0)
        throw EBackupError(std::string("cannot read ") + stat.name + ": " + zip_strerror(earlier));
    zip_file_t* file = zip_fopen_index(earlier, index, ZIP_FL_COMPRESSED);
    if (file == nullptr)
        throw EBackupError(std::string("cannot read ") + stat.name + ": " + zip_strerror(earlier));
    const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(file, zip_fclose);
    writer.BeginEntry(
        {stat.name, stat.comp_method, stat.crc, stat.comp_size, stat.size, stat.mtime, system, attributes});
    for (;;) {
        const zip_int64_t read = zip_fread(file, block, BlockSize);
        if (read < 0)
            throw EBackupError(std::string("cannot read ") + stat.name + ": " + zip_file_strerror(file));
        if (read == 0)
            break;
        writer.WriteData(block, static_cast<std::size_t>(read));
    }
    writer.EndEntry(stat.crc);
}

// Writes the stream's next file as a stored entry, its CRC computed on the way.
void PackFile(const TNativePath& root, const TBackupEntry& file, TFileStream& stream, TBackupZipWriter& writer)
{
    writer.BeginEntry({file.Name, 0, 0, file.Size, file.Size, file.ModTime, 0, DosFileAttributes});
    uLong crc = crc32(0, nullptr, 0);
    for (bool last = false; !last;) {
        const TFileStream::TBlock& block = stream.Next();
        if (!block.Failure.empty())
            throw EBackupError(block.Failure);
        last = block.Last;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(block.Data), static_cast<uInt>(block.Size));
        writer.WriteData(block.Data, block.Size);
        stream.Release();
    }
    try {
        writer.EndEntry(static_cast<std::uint32_t>(crc));
    } catch (const EBackupError& e) {
        throw EBackupError(PathText(NativeEntryPath(root, file.Name)) + ": " + e.what());
    }
}

void PackFolder(const TBackupEntry& folder, TBackupZipWriter& writer)
{
    writer.BeginEntry({folder.Name, 0, 0, 0, 0, folder.ModTime, 0, DosDirectoryAttribute});
    writer.EndEntry(0);
}

void WriteArchive(zip_t* earlier, const TBackupListing& listing, TBackupZipWriter& writer)
{
    const TWriteOrder order = WriteOrderOf(earlier, listing);
    std::size_t nameBytes = 0;
    for (const auto* entries : {&listing.Files, &listing.Folders})
        for (const TBackupEntry& entry : *entries)
            nameBytes += entry.Name.size();
    writer.Reserve(order.Earlier.size() + listing.Files.size() + listing.Folders.size(), nameBytes);
    TFileStream stream(listing.Root, order.Files);
    auto nextFile = order.Files.begin();
    std::unique_ptr<char[]> block;
    for (std::size_t i = 0; i < order.Earlier.size(); ++i) {
        const TWriteOrder::TReplacement replacement = order.Earlier[i];
        if (replacement.Entry == nullptr) {
            if (!block)
                block.reset(new char[BlockSize]);
            CopyEarlierEntry(earlier, i, block.get(), writer);
        } else if (replacement.Folder) {
            PackFolder(*replacement.Entry, writer);
        } else {
            PackFile(listing.Root, **nextFile++, stream, writer);
        }
    }
    for (; nextFile != order.Files.end(); ++nextFile)
        PackFile(listing.Root, **nextFile, stream, writer);
    for (const TBackupEntry* folder : order.Folders)
        PackFolder(*folder, writer);
    writer.Finish();
}
} // namespace

std::filesystem::path AddToBackupArchive(const std::filesystem::path& archivePath, const TBackupListing& listing)
{
    if (listing.Files.empty() && listing.Folders.empty())
        return {};
    std::filesystem::path damaged;
    TArchive earlier = OpenEarlier(archivePath, damaged);
    const std::string archiveName = archivePath.u8string();
    // Written beside the archive and put in its place only when whole.
    TBackupTempFile temp(archivePath);
    std::error_code error;
    try {
        if (!temp.Create(error))
            throw EBackupError(error.message());
        TBackupZipWriter writer(temp);
        WriteArchive(earlier.get(), listing, writer);
        // Windows replaces no file that is still open.
        earlier.reset();
        if (!temp.Commit(error))
            throw EBackupError("cannot put it in place: " + error.message());
    } catch (const EBackupError& e) {
        temp.Discard();
        throw EBackupError("Cannot write the archive " + archiveName + ": " + e.what());
    }
    return damaged;
}
