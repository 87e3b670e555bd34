// A stand-in for a Java runtime's java.exe: prints a version line and then each
// argument on a line of its own ("arg: ..."), so a test sees how it was run. When a file
// named as the program with ".runs" added lies beside it (java.exe.runs), each run appends
// a line with its arguments to it, so a test sees whether and how often it ran.
#include <windows.h>

#include <string>

namespace {
void WriteLine(const std::wstring& text)
{
    const std::wstring line = text + L"\r\n";
    const int size =
        WideCharToMultiByte(CP_ACP, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(), size, nullptr, nullptr);
    DWORD wrote = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
}
} // namespace

void RecordRun(int argc, wchar_t** argv)
{
    std::wstring name(32768, L'\0');
    name.resize(GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size())));
    const HANDLE runs = CreateFileW((name + L".runs").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (runs == INVALID_HANDLE_VALUE)
        return;
    std::wstring line = L"run:";
    for (int i = 1; i < argc; ++i)
        line += std::wstring(L" ") + argv[i];
    line += L"\r\n";
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), bytes.data(), size, nullptr, nullptr);
    DWORD wrote = 0;
    WriteFile(runs, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
    CloseHandle(runs);
}

int wmain(int argc, wchar_t** argv)
{
    RecordRun(argc, argv);
    WriteLine(L"java version \"1.8.0-fake\"");
    for (int i = 1; i < argc; ++i)
        WriteLine(std::wstring(L"arg: ") + argv[i]);
    return 0;
}
