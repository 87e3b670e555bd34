// A function of a system DLL that the program needs only now and then, looked up at its first
// use: the DLL then loads (and runs its start-up) when it is needed, not while the program
// starts and its window waits.
#pragma once

#include <windows.h>

// Name's address in the system folder's dll, loading the DLL from there only; null when either
// is missing (GetLastError says why). Callers keep the result: the DLL stays loaded.
template <typename TFunction> TFunction SystemFunction(const wchar_t* dll, const char* name)
{
    const HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module)
        return nullptr;
    return reinterpret_cast<TFunction>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
