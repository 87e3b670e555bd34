// Who, besides the administrators, can change a file that the elevated Updater runs: the old
// installation's scripts and its uninstaller run with the Updater's rights, so anyone who may
// write one of them, or its folder, may run a program as an administrator. Decided here over a
// plain list of a DACL's entries; the Windows side only reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TAccessEntry {
    enum TKind { Allow, Deny, Other };
    TKind Kind = Allow;
    // The entry's ACCESS_MASK, generic rights as written.
    std::uint32_t Mask = 0;
    // The entry's ACE flags (INHERIT_ONLY_ACE = 0x08: the entry is only for children).
    std::uint8_t Flags = 0;
    // The SID as a string ("S-1-5-32-545").
    std::string Sid;
};

// A DACL's entries in their order; empty optional for a null DACL, which lets everyone in.
using TAccessList = std::optional<std::vector<TAccessEntry>>;

// The rights that change what runs: write or append data (add a file or subfolder to a
// folder), delete it or a child, change its DACL or owner, and the generic rights holding them.
constexpr std::uint32_t ChangingRights = 0x00000002u /* FILE_WRITE_DATA, FILE_ADD_FILE */ |
                                         0x00000004u /* FILE_APPEND_DATA, FILE_ADD_SUBDIRECTORY */ |
                                         0x00000040u /* FILE_DELETE_CHILD */ | 0x00010000u /* DELETE */ |
                                         0x00040000u /* WRITE_DAC */ | 0x00080000u /* WRITE_OWNER */ |
                                         0x10000000u /* GENERIC_ALL */ | 0x40000000u /* GENERIC_WRITE */;

constexpr const char* EveryoneSid = "S-1-1-0";

// SYSTEM, Administrators, TrustedInstaller, and CREATOR OWNER and CREATOR GROUP (which stand
// for the creator of a child, never for an account on the object itself).
bool IsTrustedWriter(const std::string& sid);

// The SIDs, other than trusted ones and those of alsoTrusted, that the list lets change the
// object, in the order of their first entry; Everyone alone for a null DACL. Entries are read as Windows checks them,
// in order: rights a deny entry for the same SID or for Everyone took away before are not
// granted by a later allow entry. Inherit-only entries do not apply to the object.
std::vector<std::string> UntrustedWriters(const TAccessList& list, const std::vector<std::string>& alsoTrusted = {});
