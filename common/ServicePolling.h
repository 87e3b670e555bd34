// The wait that follows an accepted service start or stop: poll the status,
// pause, poll again, until the service settles or stops making progress.
// Portable, so the pause lengths can be checked against a fake clock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// A service that accepted a start or stop may still report the state it had
// before the request for a while (Wine's ControlService answers with it, and a
// slow service on Windows takes its time): this long, or the wait hint it last
// reported if that is longer, the wait keeps polling for the pending state.
constexpr uint32_t PendingReportGrace = 5000;
// The shortest pause while the pending state has not been reported yet.
constexpr uint32_t PendingReportPollFloor = 200;

// Queries once, then keeps polling while the service is start-pending (a start)
// or stop-pending (a stop), until it reaches running (stopped) or leaves the
// pending state. Before the pending state is first seen, any other state keeps
// the wait going for the grace period above (the pauses add up to it), polling at
// least every PendingReportPollFloor ms; after that the state counts as the result.
// Ends early when a query fails or the checkpoint goes down. A checkpoint that
// stays the same ends it only when `stallLimit` is not 0 and the pauses since the
// state or checkpoint last changed add up to more than `stallLimit` milliseconds.
// Returns the last observed state, `observedState` when not even the first query
// succeeds.
uint32_t WaitForPendingService(TPendingOperation op, uint32_t observedState, const TStatusQuery& query,
                               const TPause& pause, uint32_t cap, uint32_t stallLimit = 0);

// One service as the service manager lists it (its name in UTF-8).
struct TListedService {
    std::string Name;
    uint32_t CurrentState = ssStopped;
    uint32_t ProcessId = 0;
};

// One service's part of a status check: whether it exists, its state and the process it runs in
// (0 when it runs in none).
struct TServiceSnapshot {
    bool Installed = false;
    uint32_t CurrentState = ssStopped;
    uint32_t ProcessId = 0;
};

// The snapshot of each wanted service, in the wanted order, out of one listing of the service
// manager. Names match as the service manager matches them, whatever the case of their ASCII
// letters; a service the listing lacks is not installed.
std::vector<TServiceSnapshot> PickServices(const std::vector<std::string>& wanted,
                                           const std::vector<TListedService>& listed);
