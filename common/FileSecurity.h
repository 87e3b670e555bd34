// Keeping who may read a file when it is replaced by rename. A rename takes the moved file's own
// access rules along, so a new file renamed over an old one would drop the rules an administrator
// had set on the old one (a tightened server.xml, a backup readable by its operator only).
#pragma once

#include <filesystem>
#include <system_error>

// Gives `replacement` the access rules of `replaced`, to be called just before `replacement` is
// renamed over it: on Windows the DACL (and whether it is protected from inheritance), elsewhere the
// permission bits. Nothing is done, and no error is returned, when `replaced` does not exist.
std::error_code KeepSecurityOf(const std::filesystem::path& replaced, const std::filesystem::path& replacement);
