#include "ServicePolling.h"

#include <algorithm>

namespace {
constexpr uint32_t StopPollFloor = 200;

bool StillPending(TPendingOperation op, uint32_t state)
{
    return op == poStart ? state == ssStartPending : state != ssStopped;
}
} // namespace

uint32_t PollPause(TPendingOperation op, uint32_t waitHint, uint32_t cap)
{
    const uint32_t pause = op == poStop ? std::max(waitHint, StopPollFloor) : waitHint;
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
    while (StillPending(op, observedState)) {
        const TServiceStatusSample before = *status;
        const uint32_t paused = PollPause(op, status->WaitHint, cap);
        pause(paused);
        status = query();
        if (!status)
            break;
        observedState = status->CurrentState;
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
