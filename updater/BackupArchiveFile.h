// The archive file as libzip writes it, in large blocks. libzip hands its
// output over in pieces of at most 8 KB and seeks back to rewrite each local
// header once the entry's data is written; written one by one, those pieces
// cost more system calls than the data copy itself. This file gathers them in
// one block and rewrites headers still in the block in place. An existing
// archive is read through libzip's own file source; the new one is written to
// a temporary file beside it, finished once libzip is done (every entry name
// marked as UTF-8) and only then put in the archive's place.
#pragma once

#include "BackupTempFile.h"

#include <zip.h>

#include <filesystem>
#include <memory>
#include <string>

class TBackupArchiveFile {
public:
    explicit TBackupArchiveFile(const std::filesystem::path& path);
    ~TBackupArchiveFile();
    TBackupArchiveFile(const TBackupArchiveFile&) = delete;
    TBackupArchiveFile& operator=(const TBackupArchiveFile&) = delete;

    // A libzip source over this file, for zip_open_from_source; nullptr with `error` set when it
    // cannot be made. This object must outlive the source.
    zip_source_t* CreateSource(zip_error_t* error);
    // Once zip_close has succeeded: marks every UTF-8 entry name as such and puts the new
    // archive in place. Throws EBackupError, leaving the archive as it was; does nothing when
    // libzip wrote nothing.
    void Finish();

private:
    static zip_int64_t Serve(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t Serve(void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t Write(const char* data, zip_uint64_t length);
    bool Flush();
    bool WriteToFile(zip_uint64_t offset, const char* data, zip_uint64_t length);
    zip_int64_t Checked(zip_int64_t result);

    const std::filesystem::path _path;
    // libzip's source over the existing archive, for reading it.
    zip_source_t* _file = nullptr;
    zip_error_t _error;
    TBackupTempFile _temp;
    // Whether libzip committed a whole archive to the temporary file.
    bool _written = false;
    std::unique_ptr<char[]> _block;
    // The block holds the file's bytes from _start on, _length of them.
    zip_uint64_t _start = 0;
    zip_uint64_t _length = 0;
    // Where the next piece goes and where the written file ends.
    zip_uint64_t _position = 0;
    zip_uint64_t _end = 0;
};
