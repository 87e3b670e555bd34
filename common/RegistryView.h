// Which registry view a helper addresses.
#pragma once

#include "WinVer.h"

#include <cstdint>

// KEY_WOW64_64KEY (0x0100) when the caller asks for the 64-bit view on Windows XP
// or later; KEY_WOW64_32KEY (0x0200) in every other case.
uint32_t RegistryViewAccess(bool use64BitView, TWinVersion version);
