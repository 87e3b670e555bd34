#include "BackupArchiveFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {
constexpr zip_uint64_t BlockSize = 256 << 10;

class TBufferedArchiveFile {
public:
    TBufferedArchiveFile(zip_source_t* file, const std::string& path) : _file(file), _path(path)
    {
        zip_error_init(&_error);
    }
    ~TBufferedArchiveFile()
    {
        zip_source_free(_file);
        zip_error_fini(&_error);
    }
    TBufferedArchiveFile(const TBufferedArchiveFile&) = delete;
    TBufferedArchiveFile& operator=(const TBufferedArchiveFile&) = delete;

    static zip_int64_t Serve(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* self = static_cast<TBufferedArchiveFile*>(userdata);
        if (command == ZIP_SOURCE_FREE) {
            delete self;
            return 0;
        }
        return self->Serve(data, length, command);
    }

private:
    zip_int64_t Serve(void* data, zip_uint64_t length, zip_source_cmd_t command)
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
            auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &_error);
            return args == nullptr ? -1 : Checked(zip_source_seek(_file, args->offset, args->whence));
        }
        case ZIP_SOURCE_TELL:
            return Checked(zip_source_tell(_file));
        // As libzip's file source: a file of no bytes is no archive.
        case ZIP_SOURCE_ACCEPT_EMPTY:
            return 0;

        case ZIP_SOURCE_BEGIN_WRITE:
            _start = _length = _position = _end = _filePosition = 0;
            if (!_block)
                _block.reset(new char[BlockSize]);
            return Checked(zip_source_begin_write(_file));
        case ZIP_SOURCE_WRITE:
            return Write(static_cast<const char*>(data), length);
        case ZIP_SOURCE_SEEK_WRITE: {
            const zip_int64_t offset = zip_source_seek_compute_offset(_position, _end, data, length, &_error);
            if (offset < 0)
                return -1;
            _position = static_cast<zip_uint64_t>(offset);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(_position);
        case ZIP_SOURCE_COMMIT_WRITE:
            if (!Flush())
                return -1;
            return Checked(zip_source_commit_write(_file));
        case ZIP_SOURCE_ROLLBACK_WRITE:
            _length = 0;
            zip_source_rollback_write(_file);
            return 0;
        // libzip removes the archive when its last entry is gone.
        case ZIP_SOURCE_REMOVE: {
            std::error_code error;
            std::filesystem::remove(std::filesystem::u8path(_path), error);
            if (error) {
                zip_error_set(&_error, ZIP_ER_REMOVE, error.value());
                return -1;
            }
            return 0;
        }

        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&_error, data, length);
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_WRITABLE | zip_source_make_command_bitmap(ZIP_SOURCE_ACCEPT_EMPTY, -1);
        default:
            zip_error_set(&_error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    // Writes at the current position: into the block while the piece lands inside it or
    // right behind it, else after flushing the block; pieces larger than a block go straight on.
    zip_int64_t Write(const char* data, zip_uint64_t length)
    {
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
            _length = std::max(_length, _position - _start);
        }
        _end = std::max(_end, _position);
        return static_cast<zip_int64_t>(length);
    }

    bool Flush()
    {
        const zip_uint64_t length = _length;
        _length = 0;
        return length == 0 || WriteToFile(_start, _block.get(), length);
    }

    // Writes at `offset` of the file, seeking there first when the file stands elsewhere.
    bool WriteToFile(zip_uint64_t offset, const char* data, zip_uint64_t length)
    {
        if (_filePosition != offset) {
            if (Checked(zip_source_seek_write(_file, static_cast<zip_int64_t>(offset), SEEK_SET)) < 0)
                return false;
            _filePosition = offset;
        }
        const zip_int64_t written = Checked(zip_source_write(_file, data, length));
        if (written < 0)
            return false;
        if (static_cast<zip_uint64_t>(written) != length) {
            zip_error_set(&_error, ZIP_ER_WRITE, 0);
            return false;
        }
        _filePosition += length;
        return true;
    }

    // Passes a result of the file source on, taking over its error when it failed.
    zip_int64_t Checked(zip_int64_t result)
    {
        if (result < 0) {
            const zip_error_t* error = zip_source_error(_file);
            zip_error_set(&_error, zip_error_code_zip(error), zip_error_code_system(error));
        }
        return result;
    }

    zip_source_t* const _file;
    const std::string _path;
    zip_error_t _error;
    std::unique_ptr<char[]> _block;
    // The block holds the file's bytes from _start on, _length of them.
    zip_uint64_t _start = 0;
    zip_uint64_t _length = 0;
    // Where the next piece goes, where the written file ends, and where the file source stands.
    zip_uint64_t _position = 0;
    zip_uint64_t _end = 0;
    zip_uint64_t _filePosition = 0;
};
} // namespace

zip_source_t* CreateBufferedArchiveFile(const std::string& path, zip_error_t* error)
{
    zip_source_t* file = zip_source_file_create(path.c_str(), 0, -1, error);
    if (file == nullptr)
        return nullptr;
    TBufferedArchiveFile* buffered;
    try {
        buffered = new TBufferedArchiveFile(file, path);
    } catch (const std::bad_alloc&) {
        zip_source_free(file);
        zip_error_set(error, ZIP_ER_MEMORY, 0);
        return nullptr;
    }
    zip_source_t* source = zip_source_function_create(&TBufferedArchiveFile::Serve, buffered, error);
    if (source == nullptr)
        delete buffered;
    return source;
}
