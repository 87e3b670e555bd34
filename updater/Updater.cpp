// The Updater's entry: the progress window on the taskbar, the upgrade on its
// worker, and an exit code that tells the installer whether the upgrade completed.
#include "Application.h"
#include "MainUnit.h"
#include "WinText.h"
#include "WinUtilsUnit.h"

#include <commctrl.h>
#include <shellapi.h>

#include <exception>

namespace {
TCommandLine Arguments()
{
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; argv && i < count; ++i)
        arguments.push_back(WideToUtf8(argv[i]));
    LocalFree(argv);
    return TCommandLine(std::move(arguments));
}
} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_ANIMATE_CLASS};
    InitCommonControlsEx(&controls);
    TServiceUtils::UseSettings(TServiceUtils::UpdaterSettings);
    Application().Initialize(instance);
    Application().SetTitle(L"Kestrin Updater");
    int code = 0;
    try {
        new TMainForm(Arguments());
        Application().Run();
        code = MainForm()->ExitCode();
    } catch (const std::exception& e) {
        // Without its run log (or another part of its set-up) the upgrade must not start: the
        // old installation stays as it is, and the installer learns it from the exit code.
        MessageBoxW(nullptr,
                    (L"The previous version cannot be upgraded: " + Utf8ToWide(e.what()) +
                     L"\nNothing was changed.")
                        .c_str(),
                    L"Kestrin Updater", MB_OK | MB_ICONERROR);
        code = 2;
    }
    ExitProcess(static_cast<UINT>(code));
}
