// A configurable stand-in for the server's services, for tests and the demo.
//   fakesvc.exe /install NAME [service options]   registers NAME (demand start) to run this program
//   fakesvc.exe /uninstall NAME                   deletes the service NAME
// Service options (kept in the registered command line):
//   /startdelay=MS     time spent start-pending before running (default 0)
//   /holdstartwhile=PATH  before that, stay start-pending for as long as the file PATH exists, so a
//                      test sees the pending start (and the dialog that follows it) however slowly it
//                      looks, and ends it by removing the file
//   /waithint=MS       wait hint reported while start-pending (default 3000)
//   /checkpoints=N     number of start-pending reports after the first (default 1)
//   /pattern=P         checkpoints while start-pending: advance (1, 2, ...), stall (always 1)
//                      or backwards (N+1 down to 2)
//   /failstart=CODE    end start-pending as stopped with this exit code instead of running
//   /failstartif=PATH  the same, with exit code 1066, whenever the file PATH exists
//   /stopdelay=MS      time spent stop-pending before stopped (default 0)
//   /stopwaithint=MS   wait hint reported while stop-pending (default 1000)
//   /holdstopwhile=PATH  on a stop, stay stop-pending for as long as the file PATH exists
//   /stopreportdelay=MS  time the stop control is accepted but the service still reports running
//   /refusestop        never accept the stop control
//   /log=PATH          append a line for every status report and control
//   /listen=PORT       while running, accept TCP connections on PORT (may repeat) and answer each
//                      with a bare "HTTP/1.0 200 OK": any probe sees a server that answers
//   /listendelay=MS    time running before the ports are opened (default 0)
// Failures as the reason dialog reads them:
//   /servicecode=N     failures (a failed start, /dieafter) end with exit code 1066 and this
//                      service-specific exit code
//   /dieafter=MS       after MS running, stop on its own (exit code 0, or 1066 with /servicecode)
//   /writelog=PATH     before a failed start or a stop on its own, append /logline's text to PATH
//   /logline=TEXT      (may repeat; each a line ending in CR LF, written as given, UTF-8)
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {
std::vector<DWORD> ListenPorts;
DWORD ListenDelay = 0;
// Closed when the service stops, which ends the accepts waiting on them.
std::vector<SOCKET> Listeners;
CRITICAL_SECTION ListenersLock;
DWORD StartDelay = 0, WaitHint = 3000, CheckPoints = 1, StopDelay = 0, StopWaitHint = 1000, StopReportDelay = 0,
      FailStart = 0;
bool RefuseStop = false;
std::wstring Pattern = L"advance", LogPath, FailMarker, StartHold, StopHold;
wchar_t Name[256] = L"";
SERVICE_STATUS_HANDLE StatusHandle;
HANDLE StopEvent;

DWORD ServiceCode = 0, DieAfter = 0;
std::wstring FailureLogPath;
std::vector<std::wstring> FailureLogLines;

// The lines a failing server would have logged, appended to its log.
void WriteFailureLog()
{
    if (FailureLogPath.empty())
        return;
    FILE* f = _wfopen(FailureLogPath.c_str(), L"ab");
    if (!f)
        return;
    for (const std::wstring& line : FailureLogLines) {
        char bytes[4096] = {};
        const int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), bytes,
                                          sizeof(bytes), nullptr, nullptr);
        fwrite(bytes, 1, static_cast<size_t>(n), f);
        fwrite("\r\n", 1, 2, f);
    }
    fclose(f);
}

void Log(const wchar_t* format, ...)
{
    if (LogPath.empty())
        return;
    FILE* f = _wfopen(LogPath.c_str(), L"a");
    if (!f)
        return;
    fwprintf(f, L"%llu %ls: ", static_cast<unsigned long long>(GetTickCount64()), Name);
    va_list args;
    va_start(args, format);
    vfwprintf(f, format, args);
    va_end(args);
    fputwc(L'\n', f);
    fclose(f);
}

void Report(DWORD state, DWORD checkPoint, DWORD waitHint, DWORD exitCode = NO_ERROR)
{
    SERVICE_STATUS st{};
    st.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    st.dwCurrentState = state;
    st.dwControlsAccepted = state == SERVICE_RUNNING && !RefuseStop ? SERVICE_ACCEPT_STOP : 0;
    st.dwWin32ExitCode = exitCode;
    st.dwServiceSpecificExitCode = exitCode == ERROR_SERVICE_SPECIFIC_ERROR ? ServiceCode : 0;
    st.dwCheckPoint = checkPoint;
    st.dwWaitHint = waitHint;
    SetServiceStatus(StatusHandle, &st);
    Log(L"state=%lu checkpoint=%lu waithint=%lu exit=%lu", state, checkPoint, waitHint, exitCode);
}

DWORD WINAPI Handler(DWORD control, DWORD, LPVOID, LPVOID)
{
    Log(L"control %lu", control);
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
        SetEvent(StopEvent);
        return NO_ERROR;
    }
    return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

DWORD WINAPI Answer(LPVOID socket)
{
    const SOCKET client = reinterpret_cast<SOCKET>(socket);
    char buffer[512];
    recv(client, buffer, sizeof(buffer), 0);
    static const char reply[] = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
    send(client, reply, sizeof(reply) - 1, 0);
    shutdown(client, SD_SEND);
    closesocket(client);
    return 0;
}

DWORD WINAPI Listen(LPVOID portValue)
{
    const DWORD port = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(portValue));
    if (WaitForSingleObject(StopEvent, ListenDelay) == WAIT_OBJECT_0)
        return 0;
    const SOCKET server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    if (server == INVALID_SOCKET || bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(server, SOMAXCONN) != 0) {
        Log(L"cannot listen on %lu: %d", port, WSAGetLastError());
        return 1;
    }
    EnterCriticalSection(&ListenersLock);
    Listeners.push_back(server);
    LeaveCriticalSection(&ListenersLock);
    Log(L"listening on %lu", port);
    for (;;) {
        const SOCKET client = accept(server, nullptr, nullptr);
        if (client == INVALID_SOCKET)
            return 1;
        if (HANDLE thread = CreateThread(nullptr, 0, Answer, reinterpret_cast<LPVOID>(client), 0, nullptr))
            CloseHandle(thread);
        else
            closesocket(client);
    }
}

DWORD StartCheckPoint(DWORD step)
{
    if (Pattern == L"stall")
        return 1;
    if (Pattern == L"backwards")
        return CheckPoints + 2 - step;
    return step;
}

// Waits for as long as the hold file is there; none given holds nothing.
void WaitWhileHeld(const std::wstring& hold)
{
    if (hold.empty())
        return;
    Log(L"held while %ls exists", hold.c_str());
    while (GetFileAttributesW(hold.c_str()) != INVALID_FILE_ATTRIBUTES)
        Sleep(20);
    Log(L"released");
}

void WINAPI ServiceMain(DWORD argc, LPWSTR* argv)
{
    if (argc > 0)
        wcsncpy(Name, argv[0], 255);
    StatusHandle = RegisterServiceCtrlHandlerExW(Name, Handler, nullptr);
    if (!StatusHandle)
        return;
    StopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Report(SERVICE_START_PENDING, StartCheckPoint(1), WaitHint);
    WaitWhileHeld(StartHold);
    for (DWORD step = 2; step <= CheckPoints + 1; ++step) {
        Sleep(StartDelay / (CheckPoints + 1));
        Report(SERVICE_START_PENDING, StartCheckPoint(step), WaitHint);
    }
    Sleep(StartDelay / (CheckPoints + 1));
    if (!FailMarker.empty() && GetFileAttributesW(FailMarker.c_str()) != INVALID_FILE_ATTRIBUTES)
        FailStart = ERROR_SERVICE_SPECIFIC_ERROR;
    if (FailStart) {
        WriteFailureLog();
        Report(SERVICE_STOPPED, 0, 0, FailStart);
        return;
    }
    Report(SERVICE_RUNNING, 0, 0);
    InitializeCriticalSection(&ListenersLock);
    if (!ListenPorts.empty()) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    for (DWORD port : ListenPorts)
        if (HANDLE thread = CreateThread(nullptr, 0, Listen, reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(port)), 0,
                                         nullptr))
            CloseHandle(thread);
    const bool stoppedOnItsOwn = WaitForSingleObject(StopEvent, DieAfter ? DieAfter : INFINITE) == WAIT_TIMEOUT;
    EnterCriticalSection(&ListenersLock);
    for (SOCKET listener : Listeners)
        closesocket(listener);
    Listeners.clear();
    LeaveCriticalSection(&ListenersLock);
    if (stoppedOnItsOwn) {
        WriteFailureLog();
        Report(SERVICE_STOPPED, 0, 0, ServiceCode ? ERROR_SERVICE_SPECIFIC_ERROR : NO_ERROR);
        return;
    }
    Sleep(StopReportDelay);
    if (!StopHold.empty()) {
        Report(SERVICE_STOP_PENDING, 1, StopWaitHint);
        WaitWhileHeld(StopHold);
    }
    const DWORD steps = StopDelay ? 4 : 0;
    for (DWORD i = 1; i <= steps; ++i) {
        Report(SERVICE_STOP_PENDING, i, StopWaitHint);
        Sleep(StopDelay / steps);
    }
    Report(SERVICE_STOPPED, 0, 0);
}

bool Option(const wchar_t* arg, const wchar_t* name, DWORD& value)
{
    const size_t n = wcslen(name);
    if (wcsncmp(arg, name, n) != 0)
        return false;
    value = wcstoul(arg + n, nullptr, 10);
    return true;
}

int Install(int argc, wchar_t** argv)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\"";
    for (int i = 3; i < argc; ++i)
        command += std::wstring(L" \"") + argv[i] + L"\"";
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
    if (!manager)
        return 1;
    SC_HANDLE service = CreateServiceW(manager, argv[2], argv[2], SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                       SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, command.c_str(), nullptr,
                                       nullptr, nullptr, nullptr, nullptr);
    const DWORD error = service ? 0 : GetLastError();
    if (service)
        CloseServiceHandle(service);
    CloseServiceHandle(manager);
    if (error)
        fwprintf(stderr, L"CreateService failed: %lu\n", error);
    return error ? 1 : 0;
}

int Uninstall(const wchar_t* name)
{
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager)
        return 1;
    SC_HANDLE service = OpenServiceW(manager, name, DELETE | SERVICE_STOP);
    bool ok = false;
    if (service) {
        SERVICE_STATUS status;
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        ok = DeleteService(service);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return ok ? 0 : 1;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 3 && !wcscmp(argv[1], L"/install"))
        return Install(argc, argv);
    if (argc >= 3 && !wcscmp(argv[1], L"/uninstall"))
        return Uninstall(argv[2]);
    for (int i = 1; i < argc; ++i) {
        const wchar_t* a = argv[i];
        if (Option(a, L"/startdelay=", StartDelay) || Option(a, L"/waithint=", WaitHint) ||
            Option(a, L"/checkpoints=", CheckPoints) || Option(a, L"/stopdelay=", StopDelay) ||
            Option(a, L"/stopwaithint=", StopWaitHint) || Option(a, L"/stopreportdelay=", StopReportDelay) ||
            Option(a, L"/failstart=", FailStart) || Option(a, L"/listendelay=", ListenDelay))
            continue;
        if (Option(a, L"/servicecode=", ServiceCode) || Option(a, L"/dieafter=", DieAfter))
            continue;
        if (!wcsncmp(a, L"/writelog=", 10)) {
            FailureLogPath = a + 10;
            continue;
        }
        if (!wcsncmp(a, L"/logline=", 9)) {
            FailureLogLines.push_back(a + 9);
            continue;
        }
        DWORD port = 0;
        if (Option(a, L"/listen=", port)) {
            ListenPorts.push_back(port);
            continue;
        }
        if (!wcsncmp(a, L"/pattern=", 9))
            Pattern = a + 9;
        else if (!wcsncmp(a, L"/failstartif=", 13))
            FailMarker = a + 13;
        else if (!wcsncmp(a, L"/holdstartwhile=", 16))
            StartHold = a + 16;
        else if (!wcsncmp(a, L"/holdstopwhile=", 15))
            StopHold = a + 15;
        else if (!wcsncmp(a, L"/log=", 5))
            LogPath = a + 5;
        else if (!wcscmp(a, L"/refusestop"))
            RefuseStop = true;
    }
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<wchar_t*>(L""), ServiceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        fwprintf(stderr, L"not started as a service (error %lu)\n", GetLastError());
        return 1;
    }
    return 0;
}
