/*
 * Checks the wait for a service that is starting or stopping, the length of its pauses, and the
 * picking of wanted services out of a listing. No real service is touched and nothing sleeps:
 * FakeService feeds scripted answers to WaitForPendingService and records the pauses it asks for,
 * so rows with pauses of ten seconds finish at once. Each PollCase holds a script, the state the
 * wait must end with and the exact pauses.
 */
#include "ServicePolling.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {
using Sample = TServiceStatusSample;
constexpr uint32_t ManagerCap = 2000;
constexpr uint32_t UpdaterCap = 10000;

// A service that answers queries from a script and a clock that only records pauses.
struct FakeService {
    // Used up from the front, one per query. An empty optional plays a query that failed.
    std::deque<std::optional<Sample>> Answers;
    std::vector<uint32_t> Pauses;
    int Queries = 0;

    // Returns the state that the wait ended with. A `stallLimit` of 0 sets no limit:
    // StartStalledCheckpointKeepsWaiting repeats one checkpoint three times and still goes on to
    // running.
    uint32_t Wait(TPendingOperation op, uint32_t observed, uint32_t cap, uint32_t stallLimit = 0)
    {
        return WaitForPendingService(
            op, observed,
            [this]() -> std::optional<Sample> {
                ++Queries;
                // ADD_FAILURE marks the test as failed but does not leave the lambda, so an answer
                // is still needed. A used-up script then answers like a failed query, which ends
                // the wait, and front() is never called on an empty deque.
                if (Answers.empty())
                    ADD_FAILURE() << "polled after the wait should have ended";
                auto next = Answers.empty() ? std::nullopt : Answers.front();
                if (!Answers.empty())
                    Answers.pop_front();
                return next;
            },
            [this](uint32_t ms) { Pauses.push_back(ms); }, cap, stallLimit);
    }
};

struct PollCase {
    const char* Name;
    TPendingOperation Op;
    uint32_t Cap;
    // The state known before the first query. It is the result when that query fails, as in
    // StopFailedFirstQueryKeepsControlStatus.
    uint32_t Observed;
    std::vector<std::optional<Sample>> Answers;
    uint32_t ExpectedState;
    // In milliseconds, one for each answer except the last, which ends the wait without a further
    // pause.
    std::vector<uint32_t> ExpectedPauses;
    // Time without progress after which the wait gives up. With 25000 and pauses of 10000, a
    // checkpoint stuck at 1 is still waited for after 20000 and given up after 30000. If it moves
    // to 2 in between, the count starts again, so four pauses, 40000 in all, are allowed. It
    // stands last so that rows can leave it out.
    uint32_t StallLimit = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PollCase. Without it a failure would print the raw bytes of the case.
void PrintTo(const PollCase& c, std::ostream* os) { *os << c.Name; }

class WaitForPendingServiceTest : public testing::TestWithParam<PollCase> {};

TEST_P(WaitForPendingServiceTest, EndsWithTheLastObservedStateAfterExactPauses)
{
    const PollCase& c = GetParam();
    FakeService service;
    // Copies the script, since the fake empties its own while the parameter is const.
    service.Answers.assign(c.Answers.begin(), c.Answers.end());
    EXPECT_EQ(service.Wait(c.Op, c.Observed, c.Cap, c.StallLimit), c.ExpectedState);
    EXPECT_EQ(service.Pauses, c.ExpectedPauses);
    // Catches a wait that gives up early in a state that happens to match the expected one.
    EXPECT_TRUE(service.Answers.empty()) << "the wait ended before the script did";
}

// The checkpoint comes first, then the wait hint in milliseconds.
const Sample StartPending(uint32_t cp, uint32_t hint) { return {ssStartPending, cp, hint}; }
const Sample StopPending(uint32_t cp, uint32_t hint) { return {ssStopPending, cp, hint}; }
const Sample Running{ssRunning, 0, 0};
const Sample Stopped{ssStopped, 0, 0};

// `count` copies of `sample`, then `rest`.
std::vector<std::optional<Sample>> Repeat(const Sample& sample, size_t count, std::vector<std::optional<Sample>> rest = {})
{
    // `rest` is a copy, so putting the repeated samples in front of it leaves the caller's list
    // alone. 25 samples before a rest of two make a script of 27 answers.
    rest.insert(rest.begin(), count, sample);
    return rest;
}
// `count` pauses of `ms`, then `rest`.
std::vector<uint32_t> Pauses(uint32_t ms, size_t count, std::vector<uint32_t> rest = {})
{
    // 25 pauses of 200 make 5000 ms, the grace for a service that still reports its old state. A
    // pending answer to the 26th query is still waited for, but one more old state ends the wait.
    // With a wait hint of 7000 and a cap of 2000, three pauses make only 6000, so a fourth follows
    // before the end.
    rest.insert(rest.begin(), count, ms);
    return rest;
}

// Besides reaching its goal, a wait ends on a failed query, on a checkpoint that falls, such as 5
// then 4, and on a return to the old state after pending. In these cases the last state seen is
// the result, so a caller can get a pending one. The names become part of the test names, so they
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaitForPendingServiceTest,
    testing::Values(
        PollCase{"StartHintClampedToManagerCap", poStart, ManagerCap, ssStopped,
                 {StartPending(1, 10000), StartPending(2, 10000), Running}, ssRunning, {2000, 2000}},
        PollCase{"StartHintClampedToUpdaterCap", poStart, UpdaterCap, ssStopped,
                 {StartPending(1, 30000), StartPending(2, 10000), Running}, ssRunning, {10000, 10000}},
        PollCase{"StartHintBelowCapIsUsedAsIs", poStart, ManagerCap, ssStopped,
                 {StartPending(1, 150), Running}, ssRunning, {150}},
        PollCase{"StartHasNoFloorZeroHintPollsAtOnce", poStart, ManagerCap, ssStopped,
                 {StartPending(1, 0), StartPending(2, 0), Running}, ssRunning, {0, 0}},
        PollCase{"StartStalledCheckpointKeepsWaiting", poStart, ManagerCap, ssStopped,
                 {StartPending(3, 500), StartPending(3, 500), StartPending(3, 500), Running}, ssRunning,
                 {500, 500, 500}},
        PollCase{"StartFallingCheckpointEndsPending", poStart, ManagerCap, ssStopped,
                 {StartPending(5, 100), StartPending(4, 100)}, ssStartPending, {100}},
        PollCase{"StartFailedFirstQueryKeepsStopped", poStart, ManagerCap, ssStopped, {std::nullopt}, ssStopped,
                 {}},
        PollCase{"StartFailedLaterQueryKeepsPending", poStart, ManagerCap, ssStopped,
                 {StartPending(1, 100), std::nullopt}, ssStartPending, {100}},
        PollCase{"StartAlreadyRunningDoesNotPause", poStart, ManagerCap, ssStopped, {Running}, ssRunning, {}},
        PollCase{"StartThatStopsIsNotRunning", poStart, ManagerCap, ssStopped, {StartPending(1, 100), Stopped},
                 ssStopped, {100}},
        PollCase{"StopSmallHintRaisedTo200", poStop, ManagerCap, ssRunning,
                 {StopPending(1, 50), StopPending(2, 50), Stopped}, ssStopped, {200, 200}},
        PollCase{"StopHintClampedToUpdaterCap", poStop, UpdaterCap, ssRunning,
                 {StopPending(1, 20000), Stopped}, ssStopped, {10000}},
        PollCase{"StopWaitsWhileStillReportedRunning", poStop, ManagerCap, ssRunning,
                 {Running, StopPending(1, 1000), Stopped}, ssStopped, {200, 1000}},
        PollCase{"StopFallingCheckpointEndsPending", poStop, ManagerCap, ssRunning,
                 {StopPending(3, 300), StopPending(2, 300)}, ssStopPending, {300}},
        PollCase{"StopFailedFirstQueryKeepsControlStatus", poStop, ManagerCap, ssStopPending, {std::nullopt},
                 ssStopPending, {}},
        PollCase{"StopStalledPastTheLimitEndsPending", poStop, UpdaterCap, ssRunning,
                 {StopPending(1, 10000), StopPending(1, 10000), StopPending(1, 10000), StopPending(1, 10000)},
                 ssStopPending, {10000, 10000, 10000}, 25000},
        PollCase{"StopProgressRestartsTheStallCount", poStop, UpdaterCap, ssRunning,
                 {StopPending(1, 10000), StopPending(1, 10000), StopPending(2, 10000), StopPending(2, 10000),
                  Stopped},
                 ssStopped, {10000, 10000, 10000, 10000}, 25000},
        PollCase{"StartStalledPastTheLimitEndsPending", poStart, UpdaterCap, ssStopped,
                 {StartPending(4, 10000), StartPending(4, 10000), StartPending(4, 10000)}, ssStartPending,
                 {10000, 10000}, 15000},
        PollCase{"StopNeverLeavingRunningCountsAsStalled", poStop, UpdaterCap, ssRunning,
                 {Running, Running, Running}, ssRunning, {200, 200}, 300},
        // The request was accepted but the service still reports the state it had before it.
        PollCase{"StartStillReportedStoppedWaitsForPending", poStart, ManagerCap, ssStopped,
                 {Stopped, Stopped, StartPending(1, 1000), Running}, ssRunning, {200, 200, 1000}},
        PollCase{"StartPendingReportedAtTheEndOfTheGraceIsWaitedFor", poStart, ManagerCap, ssStopped,
                 Repeat(Stopped, 25, {StartPending(1, 100), Running}), ssRunning, Pauses(200, 25, {100})},
        PollCase{"StartNeverReportingPendingFailsAfterTheGrace", poStart, ManagerCap, ssStopped,
                 Repeat(Stopped, 26), ssStopped, Pauses(200, 25)},
        PollCase{"GraceStretchedToALongerWaitHint", poStart, ManagerCap, ssStopped,
                 Repeat(Sample{ssStopped, 0, 7000}, 5), ssStopped, Pauses(2000, 4)},
        PollCase{"StopStillReportedRunningWaitsForPending", poStop, ManagerCap, ssRunning,
                 {Running, Running, Running, StopPending(1, 300), Stopped}, ssStopped, {200, 200, 200, 300}},
        PollCase{"StopNeverReportingPendingFailsAfterTheGrace", poStop, ManagerCap, ssRunning,
                 Repeat(Running, 26), ssRunning, Pauses(200, 25)},
        PollCase{"StopThatReturnsToRunningEndsAtOnce", poStop, ManagerCap, ssRunning,
                 {StopPending(1, 300), Running}, ssRunning, {300}}),
    [](const testing::TestParamInfo<PollCase>& info) { return std::string(info.param.Name); });

// Both operations are held to the cap, but only a stop has a floor, 200 ms. A hint of 0 therefore
// gives 0 for a start and 200 for a stop.
TEST(PollPauseTest, ClampsPerOperation)
{
    struct Row {
        TPendingOperation Op;
        uint32_t Hint, Cap, Expected;
    };
    const Row rows[] = {
        {poStart, 0, 2000, 0},       {poStart, 1999, 2000, 1999}, {poStart, 2001, 2000, 2000},
        {poStop, 0, 2000, 200},      {poStop, 199, 10000, 200},   {poStop, 201, 10000, 201},
        {poStop, 10001, 10000, 10000},
    };
    for (const Row& r : rows)
        EXPECT_EQ(PollPause(r.Op, r.Hint, r.Cap), r.Expected) << "op " << r.Op << " hint " << r.Hint;
}
// The status check reads the two services out of one listing of every service.
struct TPickCase {
    const char* Label;
    std::vector<TListedService> Listed;
    std::vector<TServiceSnapshot> Expected; // for Tomcat8, pgsql
};

class PickServicesTest : public testing::TestWithParam<TPickCase> {};

// Results come back in the order of the wanted names, not of the listing, so they are compared by
// index.
TEST_P(PickServicesTest, EachWantedServiceFromTheListingOrNotInstalled)
{
    const std::vector<TServiceSnapshot> got = PickServices({"Tomcat8", "pgsql"}, GetParam().Listed);
    // ASSERT rather than EXPECT, because the loop indexes both vectors by the size of one.
    ASSERT_EQ(got.size(), GetParam().Expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].Installed, GetParam().Expected[i].Installed) << i;
        EXPECT_EQ(got[i].CurrentState, GetParam().Expected[i].CurrentState) << i;
        EXPECT_EQ(got[i].ProcessId, GetParam().Expected[i].ProcessId) << i;
    }
}

// Names match in any case but only as a whole: neither the longer "Tomcat80" nor the shorter
// "pgsq" counts. A service that isn't listed is reported as not installed, stopped and with
// process id 0.
INSTANTIATE_TEST_SUITE_P(
    Listings, PickServicesTest,
    testing::Values(
        TPickCase{"BothInOtherOrder", {{"pgsql", ssStopped, 0}, {"Spooler", ssRunning, 7}, {"Tomcat8", ssRunning, 42}},
                  {{true, ssRunning, 42}, {true, ssStopped, 0}}},
        TPickCase{"NamesInAnyCase", {{"TOMCAT8", ssStartPending, 9}, {"PgSql", ssStopPending, 11}},
                  {{true, ssStartPending, 9}, {true, ssStopPending, 11}}},
        TPickCase{"OnlyWholeNames", {{"Tomcat80", ssRunning, 5}, {"pgsql-x", ssRunning, 6}, {"pgsq", ssRunning, 7}},
                  {{false, ssStopped, 0}, {false, ssStopped, 0}}},
        TPickCase{"OneMissing", {{"pgsql", ssPaused, 13}}, {{false, ssStopped, 0}, {true, ssPaused, 13}}},
        TPickCase{"EmptyListing", {}, {{false, ssStopped, 0}, {false, ssStopped, 0}}}),
    [](const testing::TestParamInfo<TPickCase>& info) { return std::string(info.param.Label); });
} // namespace
