// The wait that follows an accepted service start or stop: poll the status,
// pause, poll again, until the service settles or stops making progress.
// Portable, so the pause lengths can be checked against a fake clock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

// Windows service states (dwCurrentState).
enum : uint32_t {
    ssStopped = 1,
    ssStartPending = 2,
    ssStopPending = 3,
    ssRunning = 4,
    ssContinuePending = 5,
    ssPausePending = 6,
    ssPaused = 7,
};

// The fields of a service status that the wait looks at.
struct TServiceStatusSample {
    uint32_t CurrentState = 0;
    uint32_t CheckPoint = 0;
    uint32_t WaitHint = 0;
};

enum TPendingOperation { poStart, poStop };

// One status query; empty when the query failed.
using TStatusQuery = std::function<std::optional<TServiceStatusSample>()>;
// Sleeps for the given number of milliseconds.
using TPause = std::function<void(uint32_t)>;

// Pause before the next poll: the wait hint, at most `cap`; a stop waits at least 200 ms.
uint32_t PollPause(TPendingOperation op, uint32_t waitHint, uint32_t cap);

// Queries once, then keeps polling while a start is start-pending (or a stop
// has not reached stopped). Ends early when a query fails or the checkpoint
// goes down. A checkpoint that stays the same ends it only when `stallLimit`
// is not 0 and the pauses since the state or checkpoint last changed add up to
// more than `stallLimit` milliseconds. Returns the last observed state,
// `observedState` when not even the first query succeeds.
uint32_t WaitForPendingService(TPendingOperation op, uint32_t observedState, const TStatusQuery& query,
                               const TPause& pause, uint32_t cap, uint32_t stallLimit = 0);
