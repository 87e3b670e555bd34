// Whether a running service really answers: "starting…" from the moment it is seen running
// until each of its probed ports answers, "not answering on port N" once the time limit passes.
#pragma once

#include <cstdint>

enum TReadiness {
    // Not running: nothing to say.
    rdNone,
    // Running, some probed port has not answered yet, the limit has not passed.
    rdStarting,
    // Every probed port answered at the last probe.
    rdReady,
    // The limit passed without an answer from SilentPort.
    rdNotAnswering
};

// The readiness default when the settings name no limit.
constexpr int DefaultReadyTimeoutSeconds = 60;

struct TReadinessState {
    TReadiness State = rdNone;
    // When the service was first seen running (milliseconds of a steady clock).
    uint64_t Since = 0;
    // The first probed port that did not answer at the last probe; 0 when none.
    int SilentPort = 0;
};

inline bool operator==(const TReadinessState& a, const TReadinessState& b)
{
    return a.State == b.State && a.SilentPort == b.SilentPort;
}
inline bool operator!=(const TReadinessState& a, const TReadinessState& b)
{
    return !(a == b);
}

// After a service state query (Windows state 1..7, or -1 not installed): a service seen running
// that was not (or at the first sight, or `restarted` in another process) is starting from `now`;
// a service that does not run has no readiness.
TReadinessState FollowServiceState(const TReadinessState& current, int serviceState, bool restarted, uint64_t now);

// After a probe of every probed port: `silentPort` is the first port without an answer (0 when all
// answered), `anyAnswered` whether some port did. Ready when all answered, and also while inside
// the limit once some port answers (the server is up; a connector may open a moment later);
// starting while none answers inside the limit; after `limitMs` since the service was seen
// running, a silent port is not answering. Without readiness (not running) nothing changes.
TReadinessState FollowProbe(const TReadinessState& current, bool anyAnswered, int silentPort, uint64_t now,
                            uint64_t limitMs);

// How long to wait before the next probe: often while starting, then seldom; 0 for no probe.
uint32_t NextProbeDelayMs(TReadiness readiness);
