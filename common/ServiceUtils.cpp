#include "ServicePolling.h"
#include "ServiceStatusCheck.h"
#include "WinHandles.h"
#include "WinText.h"
#include "WinUtilsUnit.h"

#include <memory>

namespace {
TServiceUtilsSettings CurrentSettings = TServiceUtils::ManagerSettings;

const wchar_t* MachineOrLocal(const std::wstring& machine) { return machine.empty() ? nullptr : machine.c_str(); }

unique_schandle OpenManager(const std::wstring& machine, DWORD access)
{
    return unique_schandle(OpenSCManagerW(MachineOrLocal(machine), nullptr, access));
}

// Shown from whatever thread asked, owned by no window, so it touches nothing of the window thread.
void ShowOpenError()
{
    const DWORD error = GetLastError();
    if (!CurrentSettings.ShowOpenErrors)
        return;
    const std::wstring text = SystemErrorText(error);
    MessageBoxW(nullptr, text.c_str(), CurrentSettings.ProgramTitle, MB_OK | MB_TASKMODAL);
    SetLastError(error);
}

std::optional<TServiceStatusSample> QueryStatus(SC_HANDLE service)
{
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service, &status))
        return std::nullopt;
    return TServiceStatusSample{status.dwCurrentState, status.dwCheckPoint, status.dwWaitHint};
}

// A query during a wait. Once a service's process has ended, a status query through the handle
// opened before can fail for a while (seen under Wine: error 183) while a fresh handle answers;
// a wait that ended on that failure would report a stop that succeeded as failed.
std::optional<TServiceStatusSample> QueryStatusDuringWait(SC_HANDLE service, const std::wstring& name,
                                                          const std::wstring& machine)
{
    if (const auto status = QueryStatus(service))
        return status;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const unique_schandle manager = OpenManager(machine, SC_MANAGER_CONNECT);
        const unique_schandle fresh(manager ? OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_STATUS)
                                            : nullptr);
        if (const auto status = fresh ? QueryStatus(fresh.get()) : std::nullopt)
            return status;
        Sleep(100);
    }
    return std::nullopt;
}

DWORD WaitWhilePending(TPendingOperation op, SC_HANDLE service, DWORD observedState, const std::wstring& name,
                       const std::wstring& machine)
{
    return WaitForPendingService(
        op, observedState, [&] { return QueryStatusDuringWait(service, name, machine); },
        [](uint32_t ms) { Sleep(ms); }, CurrentSettings.StatePollCap, CurrentSettings.StallLimit);
}
} // namespace

void TServiceUtils::UseSettings(const TServiceUtilsSettings& settings) { CurrentSettings = settings; }

TServiceUtilsSettings TServiceUtils::Settings() { return CurrentSettings; }

bool TServiceUtils::IsServiceInstalled(const std::wstring& sServiceName, const std::wstring& sMachine)
{
    const unique_schandle manager = OpenManager(sMachine, SC_MANAGER_CONNECT);
    if (!manager)
        return false;
    const unique_schandle service(OpenServiceW(manager.get(), sServiceName.c_str(), SERVICE_QUERY_STATUS));
    return static_cast<bool>(service);
}

DWORD TServiceUtils::ServiceGetStatus(const std::wstring& sServiceName, const std::wstring& sMachine)
{
    const unique_schandle manager = OpenManager(sMachine, SC_MANAGER_CONNECT);
    if (!manager)
        return SERVICE_STOPPED;
    const unique_schandle service(OpenServiceW(manager.get(), sServiceName.c_str(), SERVICE_QUERY_STATUS));
    if (!service)
        return SERVICE_STOPPED;
    const auto status = QueryStatus(service.get());
    return status ? status->CurrentState : SERVICE_STOPPED;
}

DWORD TServiceUtils::ServiceGetStartType(const std::wstring& sServiceName, const std::wstring& sMachine)
{
    const unique_schandle manager = OpenManager(sMachine, SC_MANAGER_CONNECT);
    if (!manager)
        return UnknownStartType;
    const unique_schandle service(OpenServiceW(manager.get(), sServiceName.c_str(), SERVICE_QUERY_CONFIG));
    if (!service) {
        ShowOpenError();
        return UnknownStartType;
    }
    DWORD needed = 0;
    QueryServiceConfigW(service.get(), nullptr, 0, &needed);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
        return UnknownStartType;
    auto buffer = std::make_unique<unsigned char[]>(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.get());
    if (!QueryServiceConfigW(service.get(), config, needed, &needed))
        return UnknownStartType;
    return config->dwStartType;
}

bool TServiceUtils::ServiceSetStartType(const std::wstring& sServiceName, DWORD dwNewStartType,
                                        const std::wstring& sMachine)
{
    const unique_schandle manager = OpenManager(sMachine, SC_MANAGER_CONNECT | SC_MANAGER_LOCK);
    if (!manager)
        return false;
    SC_LOCK lock = LockServiceDatabase(manager.get());
    if (!lock)
        return false;
    bool applied = false;
    DWORD error = ERROR_SUCCESS;
    {
        const unique_schandle service(OpenServiceW(manager.get(), sServiceName.c_str(), SERVICE_CHANGE_CONFIG));
        applied = service && ChangeServiceConfigW(service.get(), SERVICE_NO_CHANGE, dwNewStartType,
                                                  SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr);
        if (!applied)
            error = GetLastError();
    }
    UnlockServiceDatabase(lock);
    // The caller tells the user why the change was refused, not how the unlock went.
    SetLastError(error);
    return applied;
}

bool TServiceUtils::ServiceStart(const std::wstring& aServiceName, const std::wstring& aMachine)
{
    const unique_schandle manager = OpenManager(aMachine, SC_MANAGER_CONNECT);
    if (!manager)
        return false;
    const unique_schandle service(
        OpenServiceW(manager.get(), aServiceName.c_str(), SERVICE_START | SERVICE_QUERY_STATUS));
    if (!service) {
        ShowOpenError();
        return false;
    }
    if (!StartServiceW(service.get(), 0, nullptr)) {
        // A start already under way (another command's) is the same start: Windows refuses a second
        // request meanwhile, and its end decides. A service that runs already was not started.
        SERVICE_STATUS status{};
        if (GetLastError() != ERROR_SERVICE_ALREADY_RUNNING || !QueryServiceStatus(service.get(), &status) ||
            status.dwCurrentState != SERVICE_START_PENDING)
            return false;
        return WaitWhilePending(poStart, service.get(), status.dwCurrentState, aServiceName, aMachine) ==
               SERVICE_RUNNING;
    }
    return WaitWhilePending(poStart, service.get(), SERVICE_STOPPED, aServiceName, aMachine) == SERVICE_RUNNING;
}

bool TServiceUtils::ServiceStop(const std::wstring& aServiceName, const std::wstring& aMachine)
{
    const unique_schandle manager = OpenManager(aMachine, SC_MANAGER_CONNECT);
    if (!manager)
        return false;
    const unique_schandle service(
        OpenServiceW(manager.get(), aServiceName.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service)
        return false;
    SERVICE_STATUS status{};
    // A refused stop is not polled: the status that comes with the refusal decides (a service that
    // is already stopped reports itself so). A stop already under way is the same stop: Windows
    // refuses a second request meanwhile (1061), and its end decides.
    if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
        if (GetLastError() == ERROR_SERVICE_CANNOT_ACCEPT_CTRL && status.dwCurrentState == SERVICE_STOP_PENDING)
            return WaitWhilePending(poStop, service.get(), status.dwCurrentState, aServiceName, aMachine) ==
                   SERVICE_STOPPED;
        return status.dwCurrentState == SERVICE_STOPPED;
    }
    return WaitWhilePending(poStop, service.get(), status.dwCurrentState, aServiceName, aMachine) ==
           SERVICE_STOPPED;
}

std::optional<std::vector<TListedService>> TServiceStatusCheck::List()
{
    if (!_manager)
        _manager.reset(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE));
    if (!_manager)
        return std::nullopt;
    std::vector<TListedService> listed;
    // A buffer for a few hundred services, so one call lists a usual machine.
    std::vector<BYTE> buffer(64 * 1024);
    DWORD resume = 0;
    for (;;) {
        DWORD needed = 0, count = 0;
        const BOOL done = EnumServicesStatusExW(_manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32,
                                                SERVICE_STATE_ALL, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                &needed, &count, &resume, nullptr);
        if (!done && GetLastError() != ERROR_MORE_DATA)
            return std::nullopt;
        const auto* services = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
        for (DWORD i = 0; i < count; ++i)
            listed.push_back({WideToUtf8(services[i].lpServiceName), services[i].ServiceStatusProcess.dwCurrentState,
                              services[i].ServiceStatusProcess.dwProcessId});
        if (done)
            return listed;
        if (count == 0 && needed <= buffer.size())
            return std::nullopt; // no progress: the answer contradicts itself
        if (needed > buffer.size())
            buffer.resize(needed);
    }
}

std::vector<TServiceSnapshot> TServiceStatusCheck::Query()
{
    auto listed = List();
    if (!listed) {
        _manager.reset();
        listed = List();
    }
    return PickServices(_names, listed ? *listed : std::vector<TListedService>{});
}
