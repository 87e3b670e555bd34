#include "ConsoleOutput.h"

#include "WinText.h"

namespace {
bool Usable(HANDLE handle)
{
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}
} // namespace

TConsoleOutput::TConsoleOutput()
{
    _out = GetStdHandle(STD_OUTPUT_HANDLE);
    _err = GetStdHandle(STD_ERROR_HANDLE);
    if (Usable(_out) && Usable(_err))
        return;
    // Nothing redirected: the console of the command prompt that started us, when there is one.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        _console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (_console == INVALID_HANDLE_VALUE)
            _console = nullptr;
    }
    if (!Usable(_out))
        _out = _console;
    if (!Usable(_err))
        _err = _console;
}

TConsoleOutput::~TConsoleOutput()
{
    if (_console)
        CloseHandle(_console);
}

void TConsoleOutput::Write(HANDLE handle, const std::string& text)
{
    if (!handle || text.empty())
        return;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = Utf8ToWide(text);
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    // A pipe or a file takes UTF-8, the encoding the reports are written in.
    size_t done = 0;
    while (done < text.size()) {
        DWORD written = 0;
        if (!WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr) ||
            written == 0)
            return;
        done += written;
    }
}
