// The Updater's entry: the command line checked before anything is touched, one
// Updater at a time, the progress window on the taskbar, the upgrade on its worker,
// and an exit code that tells the installer whether the upgrade completed.
#include "Application.h"
#include "MainUnit.h"
#include "NamedObjects.h"
#include "SystemFunction.h"
#include "UpgradePlan.h"
#include "WinHandles.h"
#include "WinText.h"
#include "WinUtilsUnit.h"

#include <commctrl.h>

#include <exception>

namespace {
// The process arguments after the program name. Split by the rules the installer's
// command lines were written for, so that "C:\Old\" "C:\New\" stays two arguments.
std::vector<std::string> ProcessArguments()
{
    std::vector<std::string> arguments = SplitArguments(WideToUtf8(GetCommandLineW()));
    if (!arguments.empty())
        arguments.erase(arguments.begin());
    return arguments;
}

// The folder as the system names it: "." and ".." resolved, long names for short ones,
// no trailing separator. The text as given when the system cannot say.
std::string FullFolderPath(const std::string& folder)
{
    const std::wstring given = Utf8ToWide(folder);
    std::wstring full(32768, L'\0');
    DWORD n = GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0 || n >= full.size())
        return folder;
    full.resize(n);
    std::wstring longer(32768, L'\0');
    n = GetLongPathNameW(full.c_str(), longer.data(), static_cast<DWORD>(longer.size()));
    if (n != 0 && n < longer.size()) {
        longer.resize(n);
        full = longer;
    }
    return WithoutTrailingSeparator(WideToUtf8(full));
}

// A relative path would be taken from the current folder: it stays as given, to be refused.
std::string Absolute(const std::string& folder) { return IsAbsolutePath(folder) ? FullFolderPath(folder) : folder; }

bool FolderExists(const std::string& folder)
{
    const DWORD attributes = GetFileAttributesW(Utf8ToWide(folder).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int Refuse(const std::string& reason)
{
    MessageBoxW(nullptr,
                (L"The previous version cannot be upgraded: " + Utf8ToWide(reason) + L"\nNothing was changed.").c_str(),
                L"Kestrin Updater", MB_OK | MB_ICONERROR);
    return ecNothingDone;
}

// The service waits' limit without progress: the "servicestall" option in seconds, else the default.
TServiceUtilsSettings ServiceSettings(const TCommandLine& commandLine)
{
    TServiceUtilsSettings settings = TServiceUtils::UpdaterSettings;
    const std::string seconds = commandLine.OptionValue("servicestall");
    if (!seconds.empty() && seconds.find_first_not_of("0123456789") == std::string::npos && seconds.size() < 7)
        settings.StallLimit = static_cast<DWORD>(std::stoul(seconds)) * 1000;
    return settings;
}

int Upgrade(HINSTANCE instance)
{
    std::vector<std::string> arguments = ProcessArguments();
    arguments.resize(std::max<size_t>(arguments.size(), 2));
    const std::string sourceDir = Absolute(arguments[0]);
    const std::string destDir = Absolute(arguments[1]);
    const std::string refusal = ReasonToRefuseDirectories(sourceDir, destDir, FolderExists);
    if (!refusal.empty())
        return Refuse(refusal);
    arguments[0] = sourceDir;
    arguments[1] = destDir;
    const TCommandLine commandLine(std::move(arguments));
    // A second run after an upgrade finds the web applications gone: there is nothing left to
    // take, and its steps would only stop the new installation's services of the same names.
    const std::string webApp = sourceDir + "\\tomcat\\webapps\\" + GetWebAppName(commandLine);
    if (!FolderExists(webApp))
        return Refuse("the previous installation has no web application \"" + webApp + "\": nothing to upgrade");

    // Two runs at once would share the log, the dumps and the uninstaller.
    // The name is machine-wide, so any user may make it first: only an administrator's object
    // means another Updater; anyone else's is named as what it is. The installer knows the name.
    const wchar_t* const guardName = L"Global\\Kestrin Updater";
    const TNamedObject guard = CreateNamedMutex(guardName, true);
    const unique_handle mutex(guard.Handle);
    if (guard.Origin == TNamedObjectOrigin::Taken)
        return Refuse("the system object \"" + WideToUtf8(guardName) +
                      "\" is held by a program that does not run as an administrator or as the system; "
                      "another user may be trying to block the upgrade");
    if (guard.Origin != TNamedObjectOrigin::Created)
        return Refuse("another Kestrin Updater is running on this machine");

    TServiceUtils::UseSettings(ServiceSettings(commandLine));
    Application().Initialize(instance);
    Application().SetTitle(L"Kestrin Updater");
    try {
        new TMainForm(commandLine);
        Application().Run();
        MainForm()->WaitForWorker();
        return MainForm()->ExitCode();
    } catch (const std::exception& e) {
        // Without its run log (or another part of its set-up) the upgrade must not start: the
        // old installation stays as it is, and the installer learns it from the exit code.
        return Refuse(e.what());
    }
}
} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    // Before the program loads a DLL of its own: it runs elevated, and its folder may be writable.
    SearchDllsInSystemFolderOnly();
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_ANIMATE_CLASS};
    InitCommonControlsEx(&controls);
    ExitProcess(static_cast<UINT>(Upgrade(instance)));
}
