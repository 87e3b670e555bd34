// The version record, captured once when the program starts.
#include "WinText.h"
#include "WinVer.h"

#include <windows.h>

#include <cstdlib>

namespace {
OSVERSIONINFOW CaptureVersion()
{
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    const BOOL ok = GetVersionExW(&info);
#pragma GCC diagnostic pop
    if (!ok) {
        // Nothing sensible can run without it: say why and end, as a failed start-up.
        const std::wstring text = SystemErrorText(GetLastError());
        MessageBoxW(nullptr, text.c_str(), nullptr, MB_OK | MB_ICONERROR);
        std::exit(1);
    }
    return info;
}

const OSVERSIONINFOW& Version()
{
    static const OSVERSIONINFOW info = CaptureVersion();
    return info;
}

// Taken at start-up, before any thread could ask.
[[maybe_unused]] const OSVERSIONINFOW& CapturedAtStart = Version();
} // namespace

TWinVersion GetWinVersion() { return ClassifyWinVersion(Version().dwMajorVersion, Version().dwMinorVersion); }

bool IsWinNT() { return Version().dwPlatformId == VER_PLATFORM_WIN32_NT; }

bool IsNtMinorAtLeast1()
{
    return IsNtMinorAtLeast1For(Version().dwPlatformId, Version().dwMajorVersion, Version().dwMinorVersion);
}
