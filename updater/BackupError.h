// The error the backup raises when the old installation cannot be listed or packed.
#pragma once

#include <stdexcept>

// Listing or packing failed; the message names the file, folder or archive at fault and why.
class EBackupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
