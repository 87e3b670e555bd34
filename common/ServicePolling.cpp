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
                               const TPause& pause, uint32_t cap)
{
    std::optional<TServiceStatusSample> status = query();
    if (!status)
        return observedState;
    observedState = status->CurrentState;
    while (StillPending(op, observedState)) {
        const uint32_t checkPoint = status->CheckPoint;
        pause(PollPause(op, status->WaitHint, cap));
        status = query();
        if (!status)
            break;
        observedState = status->CurrentState;
        if (status->CheckPoint < checkPoint)
            break;
    }
    return observedState;
}
