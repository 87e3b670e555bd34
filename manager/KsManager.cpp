// The Server Manager's entry: built-in language, administrator check, single
// instance, the windows in their order, translation and the message loop.
#include "AppDataUnit.h"
#include "Application.h"
#include "CommandLine.h"
#include "ConsoleCommands.h"
#include "MUISupportUnit.h"
#include "MainUnit.h"
#include "MegaUtils.h"
#include "MessageBox.h"
#include "NamedObjects.h"
#include "SystemFunction.h"
#include "WinText.h"
#include "WinUtilsUnit.h"

#include <commctrl.h>

#include <cstdlib>
#include <exception>

namespace {
// Held until the process ends, so the name exists exactly as long as an instance runs. The name
// is known to the installer and other programs: it stays as it is.
const wchar_t InstanceGuardName[] = L"Larkspire Server Manager";

// The arguments as the C runtime split them. For switches and quoted paths its rules are the
// shell's CommandLineToArgvW's, which would load shell32 while the program starts; the two differ
// only on doubled quotes inside quotes.
TCommand CommandOfCommandLine()
{
    std::vector<std::string> args;
    for (int i = 1; __wargv && i < __argc; ++i)
        args.push_back(WideToUtf8(__wargv[i]));
    return ParseCommandLine(args, AppStrings());
}

int Run(HINSTANCE instance)
{
    LoadBuiltInLanguage();
    LoadChosenLanguage();
    // A command for scripts runs beside a tray instance, without its windows or its guard.
    const TCommand command = CommandOfCommandLine();
    if (command.Kind != ckWindow)
        return RunConsoleCommand(command);
    TServiceUtils::UseSettings(TServiceUtils::ManagerSettings);
    Application().Initialize(instance);
    if (!TWinUtils::IsAdmin()) {
        Application().ShowMainForm = false;
        MessageBoxW(Application().Handle(),
                    GetText("res_error_no_admin_rights",
                            "Local system administrator's privileges are required to run Kestrin Server "
                            "Manager.\n\rProgram will now exit.")
                        .c_str(),
                    GetText("res_error", "Error").c_str(), MB_OK | MB_ICONWARNING);
        return 1;
    }
    // A guard that someone else made is no instance of ours: the user learns of it, rather
    // than the manager ending without a word as if one ran.
    const TNamedObject guard = CreateNamedMutex(InstanceGuardName, true);
    if (guard.Origin == TNamedObjectOrigin::Taken) {
        Application().ShowMainForm = false;
        MessageBoxW(Application().Handle(),
                    (NameTakenText(InstanceGuardName) + L"\nKestrin Server Manager will now exit.").c_str(),
                    GetText("res_error", "Error").c_str(), MB_OK | MB_ICONERROR);
        return 1;
    }
    if (guard.Origin == TNamedObjectOrigin::Existing) {
        CloseHandle(guard.Handle);
        return 0;
    }
    Application().SetTitle(L"Kestrin Server Manager");
    CreateAppDataModule();
    CreateMainForm();
    // The export walks every form, so the start cannot wait for the first paint.
    if (FirstArgumentLower() == L"/lang_probe")
        MainForm()->FinishStart();
    CheckLanguageExportSwitch();
    TranslateAllForms(AppStrings());
    return Application().Run();
}

// ExitProcess runs no destructor, and the shell keeps an icon whose window is gone
// until the mouse passes over it: the icon goes on every way out.
void DeleteTrayIcon()
{
    if (MainForm())
        MainForm()->TrayIcon.Delete();
}
} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    // Before the program loads a DLL of its own: it runs elevated, and its folder may be writable.
    SearchDllsInSystemFolderOnly();
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_ANIMATE_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    int code = 1;
    try {
        code = Run(instance);
        DeleteTrayIcon();
    } catch (const std::exception& e) {
        // First, so a watcher served while the box is open cannot bring it back.
        DeleteTrayIcon();
        MessageBoxW(nullptr, Utf8ToWide(e.what()).c_str(), L"Kestrin Server Manager", MB_OK | MB_ICONERROR);
    }
    // Workers are never waited for: ending the process ends them before anything is torn down.
    ExitProcess(static_cast<UINT>(code));
}
