/*
 * Waits for a service to finish starting or stopping, and picks wanted services out of a listing.
 * The wait gets its status query and its sleep as functions, and measures time by adding up the
 * pauses it asked for. A grace period bounds it until the pending state is first reported; the
 * stall limit, when set, applies throughout.
 */
#include "ServicePolling.h"

#include <algorithm>

namespace {
constexpr uint32_t StopPollFloor = 200;

uint32_t PendingState(TPendingOperation op)
{
    return op == poStart ? ssStartPending : ssStopPending;
}

uint32_t SettledState(TPendingOperation op)
{
    return op == poStart ? ssRunning : ssStopped;
}
} // namespace

uint32_t PollPause(TPendingOperation op, uint32_t waitHint, uint32_t cap)
{
    const uint32_t pause = op == poStop ? std::max(waitHint, StopPollFloor) : waitHint;
    // The cap comes last and wins over the floor: a stop with hint 0 and cap 100 pauses 100 ms.
    return std::min(pause, cap);
}

uint32_t WaitForPendingService(TPendingOperation op, uint32_t observedState, const TStatusQuery& query,
                               const TPause& pause, uint32_t cap, uint32_t stallLimit)
{
    std::optional<TServiceStatusSample> status = query();
    if (!status)
        return observedState;
    observedState = status->CurrentState;
    uint64_t stalled = 0;
    uint64_t awaitingReport = 0;
    bool reported = false;
    while (observedState != SettledState(op)) {
        reported = reported || observedState == PendingState(op);
        // With a hint of 0 and pauses of 200 ms, this gives up after 25 pauses.
        if (!reported && awaitingReport >= std::max(PendingReportGrace, status->WaitHint))
            break;
        if (reported && observedState != PendingState(op))
            break;
        const TServiceStatusSample before = *status;
        // The floor applies after the cap here; with a pause of 0, awaitingReport would not grow
        // and the grace period would not run out.
        const uint32_t paused = reported ? PollPause(op, status->WaitHint, cap)
                                         : std::max(PollPause(op, status->WaitHint, cap), PendingReportPollFloor);
        pause(paused);
        if (!reported)
            awaitingReport += paused;
        status = query();
        if (!status)
            break;
        observedState = status->CurrentState;
        // observedState is already updated, so a service that settles and resets its checkpoint
        // still returns its settled state.
        if (status->CheckPoint < before.CheckPoint)
            break;
        const bool progressed =
            status->CheckPoint != before.CheckPoint || status->CurrentState != before.CurrentState;
        stalled = progressed ? 0 : stalled + paused;
        if (stallLimit != 0 && stalled > stallLimit)
            break;
    }
    return observedState;
}

namespace {
bool SameServiceName(const std::string& a, const std::string& b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}
} // namespace

std::vector<TServiceSnapshot> PickServices(const std::vector<std::string>& wanted,
                                           const std::vector<TListedService>& listed)
{
    // A name without a match keeps the defaults: not installed, stopped, process 0.
    std::vector<TServiceSnapshot> snapshots(wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i)
        for (const TListedService& service : listed)
            if (SameServiceName(wanted[i], service.Name)) {
                snapshots[i] = {true, service.CurrentState, service.ProcessId};
                break;
            }
    return snapshots;
}
