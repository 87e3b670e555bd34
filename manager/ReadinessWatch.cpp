#include "ReadinessWatch.h"

#include "MainUnit.h"
#include "MegaUtils.h"
#include "PortOwners.h"
#include "ReadinessProbe.h"
#include "ServicePorts.h"
#include "UtilsUnit.h"
#include "WinText.h"

namespace {
// How often the worker looks at the service states, which the watcher keeps current.
constexpr DWORD LookIntervalMs = 500;
// The longest one port's probe may take, so a silent port does not hold up the others for long.
constexpr int PortProbeTimeoutMs = 2000;
} // namespace

std::wstring ReadyTimeoutPath()
{
    const std::wstring refresh =
        GetText("res_manager_refresh_regkey", "SOFTWARE\\Orvane software\\ServiceManager\\RefreshTime");
    const size_t slash = refresh.find_last_of(L'\\');
    return (slash == std::wstring::npos ? std::wstring() : refresh.substr(0, slash + 1)) + L"ReadyTimeout";
}

int ReadReadyTimeout()
{
    try {
        const DWORD seconds = ReadRegInteger(ReadyTimeoutPath(), HKEY_LOCAL_MACHINE);
        // As with the check interval: zero means nothing, and more than this overflows the milliseconds.
        if (seconds == 0 || seconds > 2147483)
            return DefaultReadyTimeoutSeconds * 1000;
        return static_cast<int>(seconds) * 1000;
    } catch (const ERegistryError&) {
        return DefaultReadyTimeoutSeconds * 1000;
    }
}

void TReadinessThread::Create(TMainForm* form)
{
    (new TReadinessThread(form))->Start();
}

int TReadinessThread::FirstSilentPort(int index, bool& anyAnswered) const
{
    int silent = 0;
    anyAnswered = false;
    for (const TServicePort& port : ServicePortsOf(index)) {
        if (!port.Probe)
            continue;
        if (ProbePort(port.Kind, port.Port, PortProbeTimeoutMs).Answered)
            anyAnswered = true;
        else if (silent == 0)
            silent = port.Port;
    }
    return silent;
}

void TReadinessThread::Execute()
{
    for (;;) {
        for (int i = 0; i < ServiceCount; ++i) {
            const auto n = static_cast<size_t>(i);
            const int state = FForm->ServiceStates[n];
            const unsigned long processId =
                state == SERVICE_RUNNING ? ServiceProcessIdOf(Utf8ToWide(ServiceNames[n])) : 0;
            // Stopped and started again between two looks: another process, a new start.
            const bool restarted = processId != 0 && FProcessIds[n] != 0 && processId != FProcessIds[n];
            if (processId != 0 || state != SERVICE_RUNNING)
                FProcessIds[n] = processId;
            TReadinessState next = FollowServiceState(FReadiness[n], state, restarted, GetTickCount64());
            if (next.State == rdStarting && (FReadiness[n].State == rdNone || restarted))
                FNextProbe[n] = 0;
            if (next.State != rdNone && GetTickCount64() >= FNextProbe[n]) {
                bool anyAnswered = false;
                const int silentPort = FirstSilentPort(i, anyAnswered);
                next = FollowProbe(next, anyAnswered, silentPort, GetTickCount64(),
                                   static_cast<uint64_t>(FForm->ReadyTimeout.load()));
                FNextProbe[n] = GetTickCount64() + NextProbeDelayMs(next.State);
            }
            if (next != FReadiness[n])
                Synchronize([this, i, next] { FForm->FollowReadiness(i, next); });
            FReadiness[n] = next;
        }
        Sleep(LookIntervalMs);
    }
}
