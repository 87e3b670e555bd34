// Service control, process, privilege and host utilities shared by the
// Server Manager and the Updater. Stateless: every handle lives within one call.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// How one program wants the service waits to behave; each program chooses once at start.
struct TServiceUtilsSettings {
    // Longest pause, in milliseconds, between two polls of a pending start or stop.
    DWORD StatePollCap;
    // Whether ServiceStart and ServiceGetStartType show the system's text when the service cannot be opened.
    bool ShowOpenErrors;
    // Caption of that message box: the program's title.
    const wchar_t* ProgramTitle;
    // Milliseconds a pending start or stop may go without progress before the wait gives up; 0 for no limit.
    DWORD StallLimit;
};

// Windows service control. Nothing throws; each operation reports through its result.
class TServiceUtils {
public:
    static constexpr TServiceUtilsSettings ManagerSettings{2000, true, L"Kestrin Server Manager", 0};
    static constexpr TServiceUtilsSettings UpdaterSettings{10000, false, L"Updater", 300000};
    // ServiceGetStartType's answer when the start type cannot be read; no real start type has it.
    static constexpr DWORD UnknownStartType = 0xFFFFFFFF;

    // Chooses the settings of this program, once at start before any thread uses them
    // (the Server Manager's until called).
    static void UseSettings(const TServiceUtilsSettings& settings);
    static TServiceUtilsSettings Settings();

    // True when the service can be opened for status queries.
    static bool IsServiceInstalled(const std::wstring& sServiceName, const std::wstring& sMachine);
    // Current state (1 stopped ... 7 paused); 1 when anything fails.
    static DWORD ServiceGetStatus(const std::wstring& sServiceName, const std::wstring& sMachine);
    // Configured start type; UnknownStartType when the service or its configuration cannot be read.
    static DWORD ServiceGetStartType(const std::wstring& sServiceName, const std::wstring& sMachine);
    // Changes only the start type, under the service database lock; true when applied, else false
    // with GetLastError() telling why (the service missing, access denied, the change refused).
    static bool ServiceSetStartType(const std::wstring& sServiceName, DWORD dwNewStartType,
                                    const std::wstring& sMachine);
    // Starts the service and waits while it is start-pending; true when it was seen running.
    static bool ServiceStart(const std::wstring& aServiceName, const std::wstring& aMachine);
    // Stops the service and waits until it is stopped; true when it was seen stopped.
    static bool ServiceStop(const std::wstring& aServiceName, const std::wstring& aMachine);
};

// ServiceStart or ServiceStop, handed to a worker thread.
using TSvcControlProc = bool (*)(const std::wstring& aServiceName, const std::wstring& aMachine);

// Receives one NUL-terminated chunk of a child's output (ANSI code page).
using TCaptureCallback = std::function<void(const char* chunk)>;
// Told, now and then, how many milliseconds a child has been running.
using THeartbeat = std::function<void(DWORD elapsedMs)>;

// Processes, privileges and host facts. Nothing throws.
class TWinUtils {
public:
    // Sentinel of WinExec32AndWait and of ExecConsoleApp's WaitingTime (no limit).
    static constexpr DWORD Infinite = 0xFFFFFFFF;

    // The computer's NetBIOS name, empty on failure.
    static std::wstring GetComputerNetName();
    // The machine's IPv4 addresses except 127.0.0.1, each followed by CR LF; empty when none can be read.
    static void EnumIP(std::wstring& sInt);
    // Runs a command line and waits for it; its exit code, or $FFFFFFFF when it cannot be started or read.
    static DWORD WinExec32AndWait(const std::wstring& Cmd, int CmdShow, const std::wstring& CurrentDir = {});
    // How long, in milliseconds, ExecConsoleApp goes on reading after the child itself has
    // ended: what the child wrote is in the pipes already; this only lets a process it started
    // finish its last lines. A process that holds the output longer is not waited for.
    static constexpr DWORD OutputGraceMs = 5000;

    // Runs a console program hidden, capturing standard output and error apart. True when it
    // ended within WaitingTime (ms, Infinite for none); then Output and Errors hold its lines.
    // On time-out the child is ended and the lists are left untouched. When the child ended
    // but a process it left behind still held its output OutputGraceMs later, the reading
    // stops there (true, with what was read) and *OutputHeldOpen, when given, is set.
    // The child inherits its own standard handles and nothing else.
    static bool ExecConsoleApp(const std::wstring& CommandLine, std::vector<std::wstring>& Output,
                               std::vector<std::wstring>& Errors, const wchar_t* WorkingDir, DWORD WaitingTime,
                               bool* OutputHeldOpen = nullptr);
    // Runs a program hidden and hands its merged output to CallBackProc in chunks of at most
    // 2400 bytes, converted from the OEM to the ANSI code page, until it ends. The child
    // inherits its own standard handles and nothing else.
    static void ExecConsoleAppWithCaptureOutput(const std::wstring& cmd, const std::wstring& currentdir,
                                                const TCaptureCallback& CallBackProc);
    // The same with NUL as standard input, calling `heartbeat` every `heartbeatMs` (0: never)
    // while the program runs. Its exit code; empty when it cannot be started or read.
    static std::optional<DWORD> ExecConsoleAppWithCaptureOutput(const std::wstring& cmd,
                                                                const std::wstring& currentdir,
                                                                const TCaptureCallback& CallBackProc,
                                                                DWORD heartbeatMs, const THeartbeat& heartbeat);
    // Runs `program` (a full path, never searched or split at blanks) with `arguments` and
    // waits for it; its exit code, or $FFFFFFFF when it cannot be started or read.
    static DWORD RunProgramAndWait(const std::wstring& program, const std::wstring& arguments, int CmdShow,
                                   const std::wstring& CurrentDir);
    // Ends a process with exit code $FFFFFFFF under the debug privilege; true when it was
    // terminated and the privilege dropped again.
    static bool ProcessTerminate(DWORD dwPID);
    static std::wstring GetSystemDir();
    // The cmd.exe that the installation's batch scripts run in: the 32-bit one (SysWOW64 on a
    // 64-bit Windows), which is what the scripts were written for, from either build of ours;
    // the system folder's own where Windows has no 32-bit one. Empty when neither folder is known.
    static std::wstring GetCommandInterpreter();
    static std::wstring GetWinDir();
    // True when the token holds the Administrators group enabled (not for deny only).
    static bool IsAdmin();
};
