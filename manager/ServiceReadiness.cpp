/*
 * Derives a service's readiness from its state and its probe results, and from that the wait
 * before the next probe. The caller keeps the state: FollowServiceState sets or clears the start
 * time, and FollowProbe measures the limit from it.
 */
#include "ServiceReadiness.h"

namespace {
constexpr int ssRunning = 4;
} // namespace

TReadinessState FollowServiceState(const TReadinessState& current, int serviceState, bool restarted, uint64_t now)
{
    if (serviceState != ssRunning)
        return {};
    if (current.State != rdNone && !restarted)
        return current;
    return {rdStarting, now, 0};
}

TReadinessState FollowProbe(const TReadinessState& current, bool anyAnswered, int silentPort, uint64_t now,
                            uint64_t limitMs)
{
    if (current.State == rdNone)
        return current;
    TReadinessState next = current;
    next.SilentPort = silentPort;
    // The limit is tested before anyAnswered: with Since 5000 and limitMs 60000, a silent port
    // counts as not answering from 65000 on, even if another port answers.
    if (silentPort == 0)
        next.State = rdReady;
    else if (now - current.Since >= limitMs)
        next.State = rdNotAnswering;
    else if (anyAnswered)
        next.State = rdReady;
    else if (current.State != rdReady)
        next.State = rdStarting;
    // A service that answered and misses one probe inside the limit stays ready.
    return next;
}

uint32_t NextProbeDelayMs(TReadiness readiness)
{
    switch (readiness) {
    case rdStarting:
        return 1000;
    case rdReady:
    case rdNotAnswering:
        return 10000;
    case rdNone:
        break;
    }
    return 0;
}
