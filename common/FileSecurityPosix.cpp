#include "FileSecurity.h"

std::error_code KeepSecurityOf(const std::filesystem::path& replaced, const std::filesystem::path& replacement)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::status(replaced, error);
    if (!fs::exists(status))
        return {};
    fs::permissions(replacement, status.permissions(), fs::perm_options::replace, error);
    return error;
}
