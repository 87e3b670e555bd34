// A stand-in for a Java runtime's java.exe: prints a version line and then each
// argument on a line of its own ("arg: ..."), so a test sees how it was run.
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

int wmain(int argc, wchar_t** argv)
{
    WriteLine(L"java version \"1.8.0-fake\"");
    for (int i = 1; i < argc; ++i)
        WriteLine(std::wstring(L"arg: ") + argv[i]);
    return 0;
}
