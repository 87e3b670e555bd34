// Running other programs: waiting for them, capturing their output, ending them.
#include "TextLines.h"
#include "WinHandles.h"
#include "WinText.h"
#include "WinUtilsUnit.h"

#include <algorithm>
#include <vector>

namespace {
constexpr DWORD CaptureChunk = 2400;

// Both ends of an anonymous pipe that no child inherits by itself: another thread's
// CreateProcess must never take our ends along, or our reader waits for its child.
bool CreatePrivatePipe(unique_handle& readEnd, unique_handle& writeEnd)
{
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (!CreatePipe(&r, &w, nullptr, 0))
        return false;
    readEnd.reset(r);
    writeEnd.reset(w);
    return true;
}

// Starts a hidden console program with exactly these standard handles as the only ones it
// inherits (a null handle is left out). The handles are made inheritable just for this call;
// they may be inherited only through such a list, which every start here uses.
bool StartWithOwnHandles(std::wstring commandLine, DWORD creationFlags, const wchar_t* workingDir, HANDLE input,
                         HANDLE output, HANDLE error, PROCESS_INFORMATION& pi)
{
    std::vector<HANDLE> handles;
    for (HANDLE h : {input, output, error})
        if (h && std::find(handles.begin(), handles.end(), h) == handles.end())
            handles.push_back(h);
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> buffer(size);
    const auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
        return false;
    struct TListEnd {
        LPPROC_THREAD_ATTRIBUTE_LIST List;
        ~TListEnd() { DeleteProcThreadAttributeList(List); }
    } listEnd{attributes};
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                   handles.size() * sizeof(HANDLE), nullptr, nullptr))
        return false;
    for (HANDLE h : handles)
        if (!SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
            return false;
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof(si);
    si.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    si.StartupInfo.wShowWindow = SW_HIDE;
    si.StartupInfo.hStdInput = input;
    si.StartupInfo.hStdOutput = output;
    si.StartupInfo.hStdError = error;
    si.lpAttributeList = attributes;
    const BOOL started =
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                       creationFlags | EXTENDED_STARTUPINFO_PRESENT, nullptr, workingDir, &si.StartupInfo, &pi);
    const DWORD lastError = GetLastError();
    for (HANDLE h : handles)
        SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    SetLastError(lastError);
    return started != FALSE;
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
                               std::vector<std::wstring>& Errors, const wchar_t* WorkingDir, DWORD WaitingTime,
                               bool* OutputHeldOpen)
{
    if (OutputHeldOpen)
        *OutputHeldOpen = false;
    unique_handle outRead, outWrite, errRead, errWrite;
    if (!CreatePrivatePipe(outRead, outWrite) || !CreatePrivatePipe(errRead, errWrite))
        return false;
    PROCESS_INFORMATION pi{};
    if (!StartWithOwnHandles(CommandLine, NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE, WorkingDir, nullptr,
                             outWrite.get(), errWrite.get(), pi))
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
    // The child is gone; what it wrote is in the pipes until every writer has closed them.
    // A process it left behind with the ends (a server the script started) may hold them
    // for ever, so the reading stops OutputGraceMs after the child's own end.
    const ULONGLONG endedAt = GetTickCount64();
    while (outOpen || errOpen) {
        const size_t before = out.size() + err.size();
        outOpen = outOpen && DrainAvailable(outRead.get(), out);
        errOpen = errOpen && DrainAvailable(errRead.get(), err);
        if (out.size() + err.size() == before && (outOpen || errOpen)) {
            if (GetTickCount64() - endedAt >= OutputGraceMs) {
                if (OutputHeldOpen)
                    *OutputHeldOpen = true;
                break;
            }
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
    if (!CreatePrivatePipe(pipeRead, pipeWrite))
        return std::nullopt;
    // A script that asks a question reads end of input, never its own output.
    const unique_handle input(
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!input)
        return std::nullopt;
    PROCESS_INFORMATION pi{};
    if (!StartWithOwnHandles(cmd, NORMAL_PRIORITY_CLASS, currentdir.empty() ? nullptr : currentdir.c_str(), input.get(),
                             pipeWrite.get(), pipeWrite.get(), pi))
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
