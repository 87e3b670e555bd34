// The program's rule for DLLs: every DLL it loads comes from the system folder. A DLL that is
// not among the system's KnownDLLs would otherwise be looked for beside the program first (and,
// for LoadLibrary, in the current folder), where anyone who can write there could plant a copy
// that then runs elevated with the program. The program's static imports are therefore KnownDLLs
// only (tests/support/check-imports.py checks the built files), and everything else is loaded at
// run time, from the system folder alone.
#pragma once

#include <windows.h>

// First thing in wWinMain: from here on every LoadLibrary, the delay-load helper's (ws2_32) and
// those the system's own DLLs make for us, searches the system folder only. Looked up rather than
// imported: a Windows 7 without update KB2533623 lacks the function, and the program must still
// start there; it then at least leaves the current folder out.
inline void SearchDllsInSystemFolderOnly()
{
    using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);
    const auto setDefault = reinterpret_cast<TSetDefaultDllDirectories>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    if (!setDefault || !setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
        SetDllDirectoryW(L"");
}

// A function of a system DLL that the program needs only now and then, or that comes from a DLL
// that is not a KnownDLL, looked up at its first use: the DLL then loads (and runs its start-up)
// when it is needed, not while the program starts and its window waits, and from the system
// folder whatever lies beside the program.
//
// Name's address in the system folder's dll, loading the DLL from there only; null when either
// is missing (GetLastError says why). Callers keep the result: the DLL stays loaded.
template <typename TFunction> TFunction SystemFunction(const wchar_t* dll, const char* name)
{
    const HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module)
        return nullptr;
    return reinterpret_cast<TFunction>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
