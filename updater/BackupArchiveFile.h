// The archive file as libzip writes it, in large blocks. libzip hands its
// output over in pieces of at most 8 KB and seeks back to rewrite each local
// header once the entry's data is written; written one by one, those pieces
// cost more system calls than the data copy itself. This source gathers them
// in one block, rewrites headers still in the block in place, and leaves the
// file work (the temporary file beside the archive, reading an existing
// archive, putting the new one in place) to libzip's own file source.
#pragma once

#include <zip.h>

#include <string>

// A libzip source for the archive file at `path` (UTF-8), for zip_open_from_source;
// nullptr with `error` set when it cannot be made.
zip_source_t* CreateBufferedArchiveFile(const std::string& path, zip_error_t* error);
