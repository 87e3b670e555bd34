/*
 * Picks the registry view flag from the caller's wish and the Windows version.
 */
#include "RegistryView.h"

namespace {
constexpr uint32_t View64 = 0x0100;
constexpr uint32_t View32 = 0x0200;
}

uint32_t RegistryViewAccess(bool use64BitView, TWinVersion version)
{
    return use64BitView && version >= wvWinXP ? View64 : View32;
}
