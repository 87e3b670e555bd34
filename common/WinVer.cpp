/*
 * Pure mapping of version numbers to a class and to the NT test; asking the running system is left
 * to the callers.
 */
#include "WinVer.h"

namespace {
constexpr uint32_t PlatformWin32NT = 2;
}

TWinVersion ClassifyWinVersion(uint32_t major, uint32_t minor)
{
    switch (major) {
    case 4:
        return wvWinNT4;
    case 5:
        switch (minor) {
        case 0:
            return wvWin2000;
        case 1:
            return wvWinXP;
        case 2:
            return wvWin2003;
        default:
            return wvUnknown;
        }
    // The minor is not looked at, so 6.0, 6.1 and 6.2 all give wvWinVista.
    case 6:
        return wvWinVista;
    default:
        return wvUnknown;
    }
}

bool IsNtMinorAtLeast1For(uint32_t platformId, uint32_t major, uint32_t minor)
{
    return platformId == PlatformWin32NT && major >= 5 && minor >= 1;
}
