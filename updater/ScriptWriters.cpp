#include "ScriptWriters.h"

#include <algorithm>
#include <map>

namespace {
constexpr std::uint8_t InheritOnly = 0x08;
constexpr std::uint32_t GenericAll = 0x10000000u, GenericWrite = 0x40000000u;
constexpr std::uint32_t FileAllAccess = 0x001F01FFu, FileGenericWrite = 0x00120116u;

// A deny entry of FILE_WRITE_DATA must also take the write out of a later GENERIC_WRITE.
std::uint32_t FileRights(std::uint32_t mask)
{
    if (mask & GenericAll)
        mask |= FileAllAccess;
    if (mask & GenericWrite)
        mask |= FileGenericWrite;
    return mask & ~(GenericAll | GenericWrite);
}
} // namespace

bool IsTrustedWriter(const std::string& sid)
{
    static const char* const trusted[] = {
        "S-1-5-18",     // SYSTEM
        "S-1-5-32-544", // Administrators
        "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", // TrustedInstaller
        "S-1-3-0",      // CREATOR OWNER
        "S-1-3-1",      // CREATOR GROUP
    };
    return std::any_of(std::begin(trusted), std::end(trusted), [&](const char* t) { return sid == t; });
}

std::vector<std::string> UntrustedWriters(const TAccessList& list, const std::vector<std::string>& alsoTrusted)
{
    if (!list)
        return {EveryoneSid};
    // Generic rights are mapped before the comparison; these are the specific ones.
    const std::uint32_t changing = ChangingRights & ~(GenericAll | GenericWrite);
    std::map<std::string, std::uint32_t> denied;
    std::vector<std::string> writers;
    for (const TAccessEntry& entry : *list) {
        if (entry.Flags & InheritOnly || entry.Kind == TAccessEntry::Other)
            continue;
        const std::uint32_t rights = FileRights(entry.Mask);
        if (entry.Kind == TAccessEntry::Deny) {
            denied[entry.Sid] |= rights;
            continue;
        }
        const std::uint32_t granted = rights & ~denied[entry.Sid] & ~denied[EveryoneSid];
        if ((granted & changing) && !IsTrustedWriter(entry.Sid) &&
            std::find(alsoTrusted.begin(), alsoTrusted.end(), entry.Sid) == alsoTrusted.end() &&
            std::find(writers.begin(), writers.end(), entry.Sid) == writers.end())
            writers.push_back(entry.Sid);
    }
    return writers;
}
