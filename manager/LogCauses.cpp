#include "LogCauses.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string>

namespace {
std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool HasAny(const std::string& line, std::initializer_list<std::string_view> words)
{
    return std::any_of(words.begin(), words.end(),
                       [&line](std::string_view word) { return line.find(word) != std::string::npos; });
}
} // namespace

std::optional<TLogCauseKind> FindLogCause(std::string_view text)
{
    const std::string line = Lower(text);
    // Checked before the missing jvm.dll: Procrun's "Failed creating java" is followed by the
    // system's reason, and a 32/64-bit mismatch names the same jvm.dll.
    if (HasAny(line, {"is not a valid win32 application", "createjavavm"}))
        return lcJvmNotLoadable;
    if (HasAny(line, {"failed creating java"}) ||
        (HasAny(line, {"jvm.dll"}) && HasAny(line, {"not found", "could not be found", "cannot find", "no such file"})))
        return lcJvmDllMissing;
    if (HasAny(line,
               {"bindexception", "address already in use", "could not bind", "only one usage of each socket address"}))
        return lcPortInUse;
    // Tomcat names the keystore in ordinary start-up lines too ("configured from keystore"),
    // so a keystore line counts only when it also says that something failed.
    if (HasAny(line, {"keystore was tampered"}) ||
        (HasAny(line, {"keystore", ".jks", ".p12", ".pfx"}) &&
         HasAny(line, {"exception", "invalid keystore", "password was incorrect", "cannot", "could not", "failed"})))
        return lcKeystore;
    if (HasAny(line, {"no space left on device", "there is not enough space on the disk", "disk full"}))
        return lcDiskFull;
    if (HasAny(line, {"could not lock", "is another postmaster"}) ||
        (HasAny(line, {"postmaster.pid", "lock file"}) && HasAny(line, {"already exists", "could not"})))
        return lcDataFolderLocked;
    return std::nullopt;
}

TLogCauseText LogCauseText(TLogCauseKind kind)
{
    switch (kind) {
    case lcPortInUse:
        return {"res_cause_port_in_use",
                "Another program already uses a port that the server needs; stop it or choose another port in the "
                "settings."};
    case lcJvmNotLoadable:
        return {"res_cause_jvm_not_loadable",
                "The Java runtime could not be loaded: its bitness (32 or 64 bit) does not match the service, or it is "
                "damaged."};
    case lcJvmDllMissing:
        return {"res_cause_jvm_missing",
                "The Java runtime's jvm.dll is missing or wrong; choose an installed Java runtime in the settings."};
    case lcKeystore:
        return {"res_cause_keystore",
                "The HTTPS keystore cannot be opened: the file is missing or its password does not match."};
    case lcDiskFull:
        return {"res_cause_disk_full", "The disk is full; free some space and start the service again."};
    case lcDataFolderLocked:
        return {"res_cause_data_locked",
                "PostgreSQL cannot lock its data folder: another database server uses it, or a stale postmaster.pid "
                "is left there."};
    }
    return {"", ""};
}
