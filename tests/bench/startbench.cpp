// Measures a program's start for scripts/bench-start.sh: starts it, polls until a visible
// top-level window of the given class belongs to it, prints the milliseconds from the
// start to then, and ends the program.
//   startbench CLASS PROGRAM [ARGUMENTS]
// Exit code 0 with the figure on standard output; 1 when the program could not be started
// or showed no such window within 30 s.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {
struct TSearch {
    DWORD ProcessId;
    const wchar_t* ClassName;
    bool Found;
};

BOOL CALLBACK CheckWindow(HWND window, LPARAM lParam)
{
    auto& search = *reinterpret_cast<TSearch*>(lParam);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    wchar_t className[64] = {};
    if (processId == search.ProcessId && IsWindowVisible(window) &&
        GetClassNameW(window, className, static_cast<int>(std::size(className))) > 0 &&
        std::wstring(className) == search.ClassName) {
        search.Found = true;
        return FALSE;
    }
    return TRUE;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: startbench CLASS PROGRAM [ARGUMENTS]\n");
        return 1;
    }
    std::wstring command = L"\"" + std::wstring(argv[2]) + L"\"";
    for (int i = 3; i < argc; ++i)
        command += L" " + std::wstring(argv[i]);
    STARTUPINFOW startup{sizeof(startup)};
    PROCESS_INFORMATION process{};
    // The first call into the window system loads this process's display driver and theme,
    // some 30 ms of work; made before the clock starts, it no longer competes with the
    // measured program's own start for the machine's cores.
    TSearch warmUp{0, L"", false};
    EnumWindows(CheckWindow, reinterpret_cast<LPARAM>(&warmUp));
    LARGE_INTEGER frequency, started, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&started);
    if (!CreateProcessW(argv[2], command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "startbench: cannot start the program: error %lu\n", GetLastError());
        return 1;
    }
    TSearch search{process.dwProcessId, argv[1], false};
    double ms = 0;
    for (;;) {
        EnumWindows(CheckWindow, reinterpret_cast<LPARAM>(&search));
        QueryPerformanceCounter(&now);
        ms = static_cast<double>(now.QuadPart - started.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
        if (search.Found || ms > 30000 || WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0)
            break;
        Sleep(1);
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (!search.Found) {
        std::fprintf(stderr, "startbench: no visible window of that class\n");
        return 1;
    }
    std::printf("%.1f\n", ms);
    return 0;
}
