/*
 * Acts as a read-write source for libzip: reads go through to the file source over the existing
 * archive, while writes gather in one block and reach a temporary file. A write starts with
 * ZIP_SOURCE_BEGIN_WRITE, which resets the positions, then mixes pieces and seeks;
 * ZIP_SOURCE_COMMIT_WRITE empties the block and sets _written, leaving the old archive untouched.
 * Finish, called after that, has the names marked in the temporary file and commits it. Callback
 * failures are kept in _error, which libzip fetches with ZIP_SOURCE_ERROR, whereas Finish throws.
 */
#include "BackupArchiveFile.h"

#include "BackupError.h"
#include "BackupUtf8Flag.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr zip_uint64_t BlockSize = 256 << 10;

// The finished temporary file as the UTF-8 pass reads and patches it.
class TTempArchiveBytes : public TArchiveBytes {
public:
    TTempArchiveBytes(TBackupTempFile& file, std::uint64_t size) : _file(file), _size(size) {}
    std::uint64_t Size() const override { return _size; }
    void ReadAt(std::uint64_t offset, void* data, std::size_t size) override
    {
        std::error_code error;
        if (!_file.ReadAt(offset, data, size, error))
            throw EBackupError("cannot read the new archive back: " + error.message());
    }
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size) override
    {
        std::error_code error;
        if (!_file.WriteAt(offset, data, size, error))
            throw EBackupError("cannot mark the names as UTF-8: " + error.message());
    }

private:
    TBackupTempFile& _file;
    const std::uint64_t _size;
};
} // namespace

TBackupArchiveFile::TBackupArchiveFile(const std::filesystem::path& path) : _path(path), _temp(path)
{
    zip_error_init(&_error);
}

TBackupArchiveFile::~TBackupArchiveFile()
{
    zip_source_free(_file);
    zip_error_fini(&_error);
}

// The file source is made on the first call, over the whole file (start 0, length -1), and kept
// until the destructor, so later calls share it.
zip_source_t* TBackupArchiveFile::CreateSource(zip_error_t* error)
{
    // libzip takes UTF-8 file names on Windows too.
    if (_file == nullptr && (_file = zip_source_file_create(_path.u8string().c_str(), 0, -1, error)) == nullptr)
        return nullptr;
    return zip_source_function_create(&TBackupArchiveFile::Serve, this, error);
}

void TBackupArchiveFile::Finish()
{
    if (!_written)
        return;
    // Cleared before the work starts, so a second call does nothing, whether this one succeeds or
    // throws.
    _written = false;
    try {
        // _end is the furthest byte written, not the last position, so it gives the full size even
        // when the last piece was a header rewritten further up. The pass reads the file and not
        // the block, which is why the commit must have flushed first.
        TTempArchiveBytes bytes(_temp, _end);
        FlagUtf8Names(bytes);
        std::error_code error;
        if (!_temp.Commit(error))
            throw EBackupError("cannot put it in place: " + error.message());
    } catch (const EBackupError& e) {
        _temp.Discard();
        throw EBackupError("Cannot write the archive " + _path.u8string() + ": " + e.what());
    }
}

zip_int64_t TBackupArchiveFile::Serve(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    return static_cast<TBackupArchiveFile*>(userdata)->Serve(data, length, command);
}

zip_int64_t TBackupArchiveFile::Serve(void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    switch (command) {
    // Reading an existing archive: all the file source's.
    case ZIP_SOURCE_OPEN:
        return Checked(zip_source_open(_file));
    case ZIP_SOURCE_READ:
        return Checked(zip_source_read(_file, data, length));
    case ZIP_SOURCE_CLOSE:
        return Checked(zip_source_close(_file));
    case ZIP_SOURCE_STAT:
        return Checked(zip_source_stat(_file, static_cast<zip_stat_t*>(data)));
    case ZIP_SOURCE_SEEK: {
        // Yields null, with _error set, when libzip's data is not the size of the seek arguments.
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &_error);
        return args == nullptr ? -1 : Checked(zip_source_seek(_file, args->offset, args->whence));
    }
    case ZIP_SOURCE_TELL:
        return Checked(zip_source_tell(_file));
    // As libzip's file source: a file of no bytes is no archive.
    case ZIP_SOURCE_ACCEPT_EMPTY:
        return 0;

    case ZIP_SOURCE_BEGIN_WRITE: {
        // A new write starts from offset 0 with nothing pending; the block itself is allocated
        // once and reused.
        _start = _length = _position = _end = 0;
        _written = false;
        if (!_block)
            _block.reset(new char[BlockSize]);
        std::error_code error;
        if (!_temp.Create(error)) {
            zip_error_set(&_error, ZIP_ER_TMPOPEN, error.value());
            return -1;
        }
        return 0;
    }
    case ZIP_SOURCE_WRITE:
        return Write(static_cast<const char*>(data), length);
    case ZIP_SOURCE_SEEK_WRITE: {
        // Resolves the seek against the current position and _end, and refuses a target outside
        // the written range, so no hole can arise in the file.
        const zip_int64_t offset = zip_source_seek_compute_offset(_position, _end, data, length, &_error);
        if (offset < 0)
            return -1;
        _position = static_cast<zip_uint64_t>(offset);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(_position);
    // The archive is whole now; Finish puts it in place once libzip has let go of the old one.
    case ZIP_SOURCE_COMMIT_WRITE:
        if (!Flush())
            return -1;
        _written = true;
        return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
        // Dropping the pending bytes and the flag keeps a later Finish from putting a half-written
        // archive in place.
        _length = 0;
        _written = false;
        _temp.Discard();
        return 0;
    // libzip removes the archive when its last entry is gone.
    case ZIP_SOURCE_REMOVE: {
        std::error_code error;
        std::filesystem::remove(_path, error);
        if (error) {
            zip_error_set(&_error, ZIP_ER_REMOVE, error.value());
            return -1;
        }
        return 0;
    }

    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&_error, data, length);
    case ZIP_SOURCE_FREE:
        // Nothing to release: the source only borrows this object, whose destructor frees _file.
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE | zip_source_make_command_bitmap(ZIP_SOURCE_ACCEPT_EMPTY, -1);
    default:
        zip_error_set(&_error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Writes at the current position: into the block while the piece lands inside it or
// right behind it, else after flushing the block; pieces larger than a block go straight on.
zip_int64_t TBackupArchiveFile::Write(const char* data, zip_uint64_t length)
{
    // A position beyond the filled part must flush too, or the gap would go out as stray bytes.
    // With _start 0 and _length 262000, an 8192-byte piece at 262000 would end at 270192, past the
    // block's 262144, so the block is written out and a new one starts at 262000.
    if (_position < _start || _position > _start + _length || _position + length > _start + BlockSize) {
        if (!Flush())
            return -1;
        _start = _position;
    }
    if (length >= BlockSize) {
        if (!WriteToFile(_position, data, length))
            return -1;
        _start = _position = _position + length;
    } else {
        std::memcpy(_block.get() + (_position - _start), data, length);
        _position += length;
        // The maximum keeps what lies behind a rewritten header: 30 bytes put at offset 100 of a
        // block holding 8000 leave _length at 8000, not 130.
        _length = std::max(_length, _position - _start);
    }
    _end = std::max(_end, _position);
    return static_cast<zip_int64_t>(length);
}

bool TBackupArchiveFile::Flush()
{
    const zip_uint64_t length = _length;
    _length = 0;
    // An empty block counts as success without touching the file.
    return length == 0 || WriteToFile(_start, _block.get(), length);
}

bool TBackupArchiveFile::WriteToFile(zip_uint64_t offset, const char* data, zip_uint64_t length)
{
    std::error_code error;
    if (!_temp.WriteAt(offset, data, static_cast<std::size_t>(length), error)) {
        zip_error_set(&_error, ZIP_ER_WRITE, error.value());
        return false;
    }
    return true;
}

// Passes a result of the file source on, taking over its error when it failed.
zip_int64_t TBackupArchiveFile::Checked(zip_int64_t result)
{
    if (result < 0) {
        // libzip asks this source for its error, not the inner one, so the codes have to be copied
        // into _error.
        const zip_error_t* error = zip_source_error(_file);
        zip_error_set(&_error, zip_error_code_zip(error), zip_error_code_system(error));
    }
    return result;
}
