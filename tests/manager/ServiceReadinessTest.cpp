/*
 * Drives the readiness rules through scripted histories: each step hands the previous state to
 * FollowServiceState or FollowProbe and keeps what comes back, so a result can depend on the steps
 * before it. Time is passed in as plain numbers, which lets the rows stand exactly on the limit
 * without waiting. A second test checks how the delay to the next probe depends on the readiness
 * reached.
 */
#include "ServiceReadiness.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
constexpr int Stopped = 1, StartPending = 2, Running = 4;

// One step of what the window learns: a state query, or a probe's first silent port (0: all
// answered) with whether some other port answered.
struct TStep {
    enum { Query, Probe, PartlyAnswered } Kind;
    // The service state for Query, where -1 stands for not installed; the silent port for the two
    // probe kinds.
    int Value;
    uint64_t At;
    // Read for Query steps only; probe steps leave it false.
    bool Restarted;
    TReadiness Expected;
    int SilentPort;
};

TEST(ServiceReadinessTest, FromTheFirstSightOfRunningToAnAnswerOrTheLimit)
{
    // Reaching the limit already counts as passing it: first seen at 5000, silence at 64999 is
    // 59999 in and still starting, while at 65000 it is 60000 in and not answering.
    constexpr uint64_t Limit = 60000;
    struct Row {
        const char* Case;
        std::vector<TStep> Steps;
    };
    // A partial answer makes a service ready only inside the limit: 8443 silent at 2000 gives
    // rdReady, the same at 60000 gives rdNotAnswering. A restart has to reset the clock, or the
    // silent probe at 201000 would be measured from 0 and come out as not answering.
    const Row rows[] = {
        {"answers before the limit",
         {{TStep::Query, StartPending, 0, false, rdNone, 0},
          {TStep::Query, Running, 1000, false, rdStarting, 0},
          {TStep::Probe, 8080, 2000, false, rdStarting, 8080},
          {TStep::Probe, 0, 30000, false, rdReady, 0},
          {TStep::Query, Running, 31000, false, rdReady, 0}}},
        {"never answers: not answering once the limit passes, counted from the first sight",
         {{TStep::Query, Running, 5000, false, rdStarting, 0},
          {TStep::Probe, 8080, 64999, false, rdStarting, 8080},
          {TStep::Probe, 8080, 65000, false, rdNotAnswering, 8080},
          {TStep::Query, Running, 66000, false, rdNotAnswering, 8080}}},
        {"answers after the limit: back to running",
         {{TStep::Query, Running, 0, false, rdStarting, 0},
          {TStep::Probe, 5432, 70000, false, rdNotAnswering, 5432},
          {TStep::Probe, 0, 80000, false, rdReady, 0}}},
        {"a ready service that stops answering long after its start",
         {{TStep::Query, Running, 0, false, rdStarting, 0},
          {TStep::Probe, 0, 1000, false, rdReady, 0},
          {TStep::Probe, 8443, 100000, false, rdNotAnswering, 8443}}},
        {"stopped: nothing, and a new start counts from its own first sight",
         {{TStep::Query, Running, 0, false, rdStarting, 0},
          {TStep::Probe, 8080, 70000, false, rdNotAnswering, 8080},
          {TStep::Query, Stopped, 71000, false, rdNone, 0},
          {TStep::Probe, 8080, 72000, false, rdNone, 0},
          {TStep::Query, Running, 100000, false, rdStarting, 0},
          {TStep::Probe, 8080, 101000, false, rdStarting, 8080}}},
        {"restarted between two checks: starting again",
         {{TStep::Query, Running, 0, false, rdStarting, 0},
          {TStep::Probe, 0, 1000, false, rdReady, 0},
          {TStep::Query, Running, 200000, true, rdStarting, 0},
          {TStep::Probe, 8080, 201000, false, rdStarting, 8080}}},
        {"not installed", {{TStep::Query, -1, 0, false, rdNone, 0}}},
        {"HTTP answers, HTTPS not: up inside the limit, the silent port named after it",
         {{TStep::Query, Running, 0, false, rdStarting, 0},
          {TStep::Probe, 8080, 1000, false, rdStarting, 8080},
          {TStep::PartlyAnswered, 8443, 2000, false, rdReady, 8443},
          {TStep::PartlyAnswered, 8443, 60000, false, rdNotAnswering, 8443},
          {TStep::Probe, 0, 70000, false, rdReady, 0}}},
    };
    for (const Row& row : rows) {
        TReadinessState state;
        int step = 0;
        for (const TStep& s : row.Steps) {
            state = s.Kind == TStep::Query ? FollowServiceState(state, s.Value, s.Restarted, s.At)
                                           : FollowProbe(state, s.Kind == TStep::PartlyAnswered, s.Value, s.At, Limit);
            EXPECT_EQ(state.State, s.Expected) << row.Case << ", step " << step;
            // With rdNone there is no port to name, so the 0 in those rows is a filler and is not
            // compared.
            if (s.Expected != rdNone) {
                EXPECT_EQ(state.SilentPort, s.SilentPort) << row.Case << ", step " << step;
            }
            ++step;
        }
    }
}

TEST(ServiceReadinessTest, ProbesOftenWhileStartingSeldomAfterNeverWhileStopped)
{
    // A delay of 0 stands for no probe at all, so a caller must not take it as "probe at once".
    EXPECT_EQ(NextProbeDelayMs(rdNone), 0u);
    EXPECT_LE(NextProbeDelayMs(rdStarting), 1000u);
    EXPECT_GT(NextProbeDelayMs(rdReady), NextProbeDelayMs(rdStarting));
    EXPECT_GT(NextProbeDelayMs(rdNotAnswering), NextProbeDelayMs(rdStarting));
}
} // namespace
