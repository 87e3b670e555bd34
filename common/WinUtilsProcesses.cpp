// Running other programs: waiting for them, capturing their output, ending them.
#include "TextLines.h"
#include "WinHandles.h"
#include "WinText.h"
#include "WinUtilsUnit.h"

#include <algorithm>

namespace {
constexpr DWORD CaptureChunk = 2400;

// Both ends of an anonymous pipe whose handles children may inherit.
bool CreateInheritablePipe(unique_handle& readEnd, unique_handle& writeEnd)
{
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (!CreatePipe(&r, &w, &sa, 0))
        return false;
    readEnd.reset(r);
    writeEnd.reset(w);
    return true;
}

// Bytes the pipe holds now; reads only what is there, so it never blocks.
// Returns false once every writer has closed its end and nothing is left.
bool DrainAvailable(HANDLE pipe, std::string& into)
{
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
        return false;
    while (available > 0) {
        const size_t old = into.size();
        into.resize(old + available);
        DWORD got = 0;
        if (!ReadFile(pipe, into.data() + old, available, &got, nullptr)) {
            into.resize(old);
            return false;
        }
        into.resize(old + got);
        available -= std::min(available, got);
    }
    return true;
}

std::vector<std::wstring> DecodeLines(const std::string& bytes)
{
    const std::wstring text = DecodeText(bytes);
    return SplitLines<wchar_t>(text);
}

// Enables or disables one privilege of the process token; false also when the
// token does not hold it (which the system reports as a partial success).
bool SetProcessPrivilege(HANDLE token, const wchar_t* name, bool enable)
{
    TOKEN_PRIVILEGES tp{};
    if (!LookupPrivilegeValueW(nullptr, name, &tp.Privileges[0].Luid))
        return false;
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    if (!AdjustTokenPrivileges(token, FALSE, &tp, sizeof(tp), nullptr, nullptr))
        return false;
    return GetLastError() == ERROR_SUCCESS;
}
} // namespace

DWORD TWinUtils::WinExec32AndWait(const std::wstring& Cmd, int CmdShow, const std::wstring& CurrentDir)
{
    std::wstring commandLine = Cmd;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(CmdShow);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                        CurrentDir.empty() ? nullptr : CurrentDir.c_str(), &si, &pi))
        return Infinite;
    const unique_handle process(pi.hProcess);
    const unique_handle thread(pi.hThread);
    WaitForInputIdle(process.get(), INFINITE);
    DWORD exitCode = Infinite;
    if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.get(), &exitCode))
        return Infinite;
    return exitCode;
}

bool TWinUtils::ExecConsoleApp(const std::wstring& CommandLine, std::vector<std::wstring>& Output,
                               std::vector<std::wstring>& Errors, const wchar_t* WorkingDir, DWORD WaitingTime)
{
    unique_handle outRead, outWrite, errRead, errWrite;
    if (!CreateInheritablePipe(outRead, outWrite) || !CreateInheritablePipe(errRead, errWrite))
        return false;
    // The parent's read ends must not leak into the child, or the pipes never report their end.
    SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0);

    std::wstring commandLine = CommandLine;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    si.wShowWindow = SW_HIDE;
    si.hStdInput = nullptr;
    si.hStdOutput = outWrite.get();
    si.hStdError = errWrite.get();
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                        NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE, nullptr, WorkingDir, &si, &pi))
        return false;
    const unique_handle process(pi.hProcess);
    CloseHandle(pi.hThread);
    outWrite.reset();
    errWrite.reset();

    // One thread polls both pipes while it waits, so a chatty child never blocks on a
    // full pipe and a time-out never waits on a read that cannot finish.
    const ULONGLONG start = GetTickCount64();
    auto remaining = [&]() -> DWORD {
        if (WaitingTime == Infinite)
            return INFINITE;
        const ULONGLONG spent = GetTickCount64() - start;
        return spent >= WaitingTime ? 0 : static_cast<DWORD>(WaitingTime - spent);
    };
    std::string out, err;
    bool outOpen = true, errOpen = true, ended = false;
    while (!ended) {
        const size_t before = out.size() + err.size();
        outOpen = outOpen && DrainAvailable(outRead.get(), out);
        errOpen = errOpen && DrainAvailable(errRead.get(), err);
        const bool gotData = out.size() + err.size() != before;
        const DWORD left = remaining();
        const DWORD wait = gotData ? 0 : std::min<DWORD>(left, 10);
        const DWORD w = WaitForSingleObject(process.get(), wait);
        if (w == WAIT_OBJECT_0)
            ended = true;
        else if (w != WAIT_TIMEOUT || left == 0)
            break;
    }
    if (!ended) {
        // Nothing of a timed-out child may survive: if the debug privilege cannot be had,
        // end it through the handle this call owns.
        if (!ProcessTerminate(pi.dwProcessId)) {
            TerminateProcess(process.get(), Infinite);
            WaitForSingleObject(process.get(), 30000);
        }
        return false;
    }
    // The child is gone; what it wrote is in the pipes until every writer (a grandchild
    // that inherited the ends, too) has closed them.
    while (outOpen || errOpen) {
        const size_t before = out.size() + err.size();
        outOpen = outOpen && DrainAvailable(outRead.get(), out);
        errOpen = errOpen && DrainAvailable(errRead.get(), err);
        if (out.size() + err.size() == before && (outOpen || errOpen)) {
            if (remaining() == 0)
                break;
            Sleep(10);
        }
    }
    Output = DecodeLines(out);
    Errors = DecodeLines(err);
    return true;
}

void TWinUtils::ExecConsoleAppWithCaptureOutput(const std::wstring& cmd, const std::wstring& currentdir,
                                                const TCaptureCallback& CallBackProc)
{
    const std::optional<DWORD> ignored = ExecConsoleAppWithCaptureOutput(cmd, currentdir, CallBackProc, 0, {});
    static_cast<void>(ignored);
}

std::optional<DWORD> TWinUtils::ExecConsoleAppWithCaptureOutput(const std::wstring& cmd,
                                                                const std::wstring& currentdir,
                                                                const TCaptureCallback& CallBackProc,
                                                                DWORD heartbeatMs, const THeartbeat& heartbeat)
{
    unique_handle pipeRead, pipeWrite;
    if (!CreateInheritablePipe(pipeRead, pipeWrite))
        return std::nullopt;
    // The parent's read end must not leak into the child, or the pipe never reports its end.
    SetHandleInformation(pipeRead.get(), HANDLE_FLAG_INHERIT, 0);
    // A script that asks a question reads end of input, never its own output.
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    const unique_handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                          OPEN_EXISTING, 0, nullptr));
    if (!input)
        return std::nullopt;
    std::wstring commandLine = cmd;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    si.wShowWindow = SW_HIDE;
    si.hStdInput = input.get();
    si.hStdOutput = pipeWrite.get();
    si.hStdError = pipeWrite.get();
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr,
                        currentdir.empty() ? nullptr : currentdir.c_str(), &si, &pi))
        return std::nullopt;
    const unique_handle process(pi.hProcess);
    const unique_handle thread(pi.hThread);

    const ULONGLONG started = GetTickCount64();
    ULONGLONG nextBeat = started + heartbeatMs;
    char chunk[CaptureChunk + 1];
    bool ended = false;
    while (!ended) {
        ended = WaitForSingleObject(process.get(), 100) != WAIT_TIMEOUT;
        DWORD available = 0;
        if (!PeekNamedPipe(pipeRead.get(), nullptr, 0, nullptr, &available, nullptr))
            break;
        while (available > 0) {
            DWORD got = 0;
            if (!ReadFile(pipeRead.get(), chunk, std::min(available, CaptureChunk), &got, nullptr) || got == 0)
                break;
            chunk[got] = '\0';
            OemToCharBuffA(chunk, chunk, got);
            CallBackProc(chunk);
            available -= std::min(available, got);
        }
        const ULONGLONG now = GetTickCount64();
        if (!ended && heartbeat && heartbeatMs != 0 && now >= nextBeat) {
            heartbeat(static_cast<DWORD>(now - started));
            nextBeat = now + heartbeatMs;
        }
    }
    DWORD exitCode = 0;
    if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.get(), &exitCode))
        return std::nullopt;
    return exitCode;
}

DWORD TWinUtils::RunProgramAndWait(const std::wstring& program, const std::wstring& arguments, int CmdShow,
                                   const std::wstring& CurrentDir)
{
    // The program is named apart from its arguments, so a blank in its path cannot make
    // the system run a shorter path's program.
    std::wstring commandLine = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(CmdShow);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                        CurrentDir.empty() ? nullptr : CurrentDir.c_str(), &si, &pi))
        return Infinite;
    const unique_handle process(pi.hProcess);
    const unique_handle thread(pi.hThread);
    DWORD exitCode = Infinite;
    if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.get(), &exitCode))
        return Infinite;
    return exitCode;
}

bool TWinUtils::ProcessTerminate(DWORD dwPID)
{
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &rawToken))
        return false;
    const unique_handle token(rawToken);
    if (!SetProcessPrivilege(token.get(), SE_DEBUG_NAME, true))
        return false;
    const unique_handle target(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, dwPID));
    if (!target || !TerminateProcess(target.get(), Infinite)) {
        // The debug privilege is not left enabled on the way out.
        SetProcessPrivilege(token.get(), SE_DEBUG_NAME, false);
        return false;
    }
    WaitForSingleObject(target.get(), 30000);
    return SetProcessPrivilege(token.get(), SE_DEBUG_NAME, false);
}
