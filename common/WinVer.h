// A coarse class of the Windows version, which decides the registry view.
#pragma once

#include <cstdint>

enum TWinVersion { wvUnknown, wvWinNT4, wvWin2000, wvWinXP, wvWin2003, wvWinVista };

// The class of a reported major.minor version.
TWinVersion ClassifyWinVersion(uint32_t major, uint32_t minor);
// The NT family (platform id 2), major at least 5 and minor at least 1.
bool IsNtMinorAtLeast1For(uint32_t platformId, uint32_t major, uint32_t minor);

// The same three questions about this system, as it reports itself to the program
// (at most 6.2, since the programs declare nothing after Windows 8).
TWinVersion GetWinVersion();
bool IsWinNT();
bool IsNtMinorAtLeast1();
