#include "MegaUtils.h"

#include "Application.h"
#include "JavaRuntimePaths.h"
#include "ResourceStrings.h"
#include "SystemFunction.h"
#include "UtilsUnit.h"
#include "WinText.h"
#include "WinUtilsUnit.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

bool FileExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring GetText(std::string_view key, std::string_view defaultValue)
{
    return Utf8ToWide(AppStrings().GetString(key, defaultValue));
}

std::wstring FirstArgumentLower()
{
    // The C runtime fills __wargv only for a wide entry point, so it can be null; entry 0 is the
    // program itself.
    std::wstring first = __wargv && __argc > 1 ? __wargv[1] : L"";
    CharLowerBuffW(first.data(), static_cast<DWORD>(first.size()));
    return first;
}

bool OpenWithShell(HWND owner, const std::wstring& target)
{
    static const auto execute = SystemFunction<decltype(&ShellExecuteW)>(L"shell32.dll", "ShellExecuteW");
    // ShellExecuteW reports success by a value above 32; lower values are error codes.
    return execute &&
           reinterpret_cast<INT_PTR>(execute(owner, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

std::string UserDecimalSeparator()
{
    wchar_t separator[8] = {};
    // The count includes the terminating null: "," gives 2, an empty separator 1 and a failure 0.
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) <= 1)
        return ".";
    return WideToUtf8(separator);
}

std::wstring FolderOf(const std::wstring& path)
{
    const size_t cut = path.rfind(L'\\');
    // C:\a\b.txt gives C:\a, but C:\b.txt gives C: without its backslash, which Windows reads as
    // the current folder of that drive.
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

std::wstring ExpandFileName(const std::wstring& path)
{
    // Without a buffer the call returns the size including the null, and with one the length
    // without it: 5, then 4, for C:\a.
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::wstring full(size, L'\0');
    const DWORD n = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    // A result of size or more means that the path outgrew the buffer between the calls, as when
    // the current folder changes, and full was not filled.
    if (n == 0 || n >= size)
        return path;
    full.resize(n);
    return full;
}

std::wstring LowerCase(std::wstring text)
{
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

std::wstring NoRuntimeChosenText()
{
    return GetText("res_jdk_not_chosen", "No Java runtime is chosen: the service uses the one registered as the "
                                         "system's default");
}

std::wstring GetJdkRoot()
{
    std::wstring jvm;
    ReadRegString(JvmValuePath, HKEY_LOCAL_MACHINE, jvm, false);
    const std::string root =
        JdkRootOf(WideToUtf8(jvm), [](const std::string& path) { return FileExists(Utf8ToWide(path)); });
    return root.empty() ? std::wstring() : ExpandFileName(Utf8ToWide(root));
}

bool RunAndCapture(const std::wstring& commandLine, std::wstring& output)
{
    std::vector<std::wstring> lines, errors;
    const bool ran = TWinUtils::ExecConsoleApp(commandLine, lines, errors, nullptr, 10000);
    output.clear();
    // The separator precedes each line but the first, so the text does not gain a CR LF at its
    // end. Whatever lines were collected are handed over even when the result is false.
    for (size_t i = 0; i < lines.size(); ++i)
        output += (i > 0 ? L"\r\n" : L"") + lines[i];
    return ran;
}

namespace {
int CALLBACK BrowseCallback(HWND window, UINT msg, LPARAM, LPARAM data)
{
    // The dialog accepts a selection once it is initialised; TRUE says that data is a path string,
    // not an item list.
    if (msg == BFFM_INITIALIZED && data)
        SendMessageW(window, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

BOOL CALLBACK CollectEnabledWindow(HWND window, LPARAM list)
{
    // Windows that are already disabled stay off the list, so PickFolder does not enable them
    // afterwards.
    if (IsWindowVisible(window) && IsWindowEnabled(window))
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

// The shell's and COM's functions of the folder picker, looked up when it is first used: shell32
// and ole32 then load with it, not while the program starts.
struct TPickerFunctions {
    decltype(&CoInitializeEx) InitializeCom;
    decltype(&CoUninitialize) UninitializeCom;
    decltype(&CoTaskMemFree) FreeMemory;
    decltype(&SHParseDisplayName) ParseDisplayName;
    decltype(&SHBrowseForFolderW) BrowseForFolder;
    decltype(&SHGetPathFromIDListW) PathFromItems;
    bool Complete() const
    {
        return InitializeCom && UninitializeCom && FreeMemory && ParseDisplayName && BrowseForFolder && PathFromItems;
    }
};

const TPickerFunctions& PickerFunctions()
{
    // Filled once, on the first call; a lookup that failed then is not repeated, and Complete
    // keeps reporting it.
    static const TPickerFunctions functions{
        SystemFunction<decltype(&CoInitializeEx)>(L"ole32.dll", "CoInitializeEx"),
        SystemFunction<decltype(&CoUninitialize)>(L"ole32.dll", "CoUninitialize"),
        SystemFunction<decltype(&CoTaskMemFree)>(L"ole32.dll", "CoTaskMemFree"),
        SystemFunction<decltype(&SHParseDisplayName)>(L"shell32.dll", "SHParseDisplayName"),
        SystemFunction<decltype(&SHBrowseForFolderW)>(L"shell32.dll", "SHBrowseForFolderW"),
        SystemFunction<decltype(&SHGetPathFromIDListW)>(L"shell32.dll", "SHGetPathFromIDListW")};
    return functions;
}

// A shell item list, released by the shell's allocator.
struct TItemList {
    PIDLIST_ABSOLUTE Items = nullptr;
    TItemList() = default;
    // A copy would free the same list twice.
    TItemList(const TItemList&) = delete;
    TItemList& operator=(const TItemList&) = delete;
    // CoTaskMemFree accepts null, so an unused or cancelled list needs no check.
    ~TItemList() { PickerFunctions().FreeMemory(Items); }
};
} // namespace

namespace {
// The picker itself; COM is ready.
bool PickFolder(const std::wstring& title, const std::wstring& root, std::wstring& folder)
{
    const TPickerFunctions& shell = PickerFunctions();
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    const bool startExists = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    TItemList rootItems;
    if (!root.empty())
        shell.ParseDisplayName(root.c_str(), nullptr, &rootItems.Items, 0, nullptr);

    wchar_t displayName[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = Application().Handle();
    // Null, when there is no root or it cannot be parsed, makes the browsing start at the desktop.
    info.pidlRoot = rootItems.Items;
    info.pszDisplayName = displayName;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lpfn = BrowseCallback;
    // The pointer stays valid while the dialog is open, because folder is assigned only after it
    // closes.
    info.lParam = startExists ? reinterpret_cast<LPARAM>(folder.c_str()) : 0;

    // The picker is modal to its owner only; the program's other windows wait for it too.
    std::vector<HWND> disabled;
    EnumThreadWindows(GetCurrentThreadId(), CollectEnabledWindow, reinterpret_cast<LPARAM>(&disabled));
    for (HWND window : disabled)
        EnableWindow(window, FALSE);
    TItemList chosen;
    chosen.Items = shell.BrowseForFolder(&info);
    for (HWND window : disabled)
        EnableWindow(window, TRUE);

    wchar_t path[MAX_PATH] = {};
    // Items is null after a cancel, and an item without a file-system path fails the conversion;
    // either way folder keeps its value.
    if (!chosen.Items || !shell.PathFromItems(chosen.Items, path))
        return false;
    folder = path;
    return true;
}
} // namespace

bool BrowseForFolder(const std::wstring& title, const std::wstring& root, std::wstring& folder)
{
    const TPickerFunctions& shell = PickerFunctions();
    if (!shell.Complete())
        throw std::runtime_error("The system's folder picker (shell32.dll, ole32.dll) cannot be loaded.");
    const HRESULT com = shell.InitializeCom(nullptr, COINIT_APARTMENTTHREADED);
    const bool confirmed = PickFolder(title, root, folder);
    // S_FALSE, for COM already initialised on this thread, counts as success and needs its
    // CoUninitialize too. A failure such as RPC_E_CHANGED_MODE must not be balanced, or it would
    // undo another caller's initialisation. PickFolder has released its item lists by now.
    if (SUCCEEDED(com))
        shell.UninitializeCom();
    return confirmed;
}
