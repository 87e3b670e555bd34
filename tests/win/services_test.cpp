#include "TestSupport.h"
#include "WinHandles.h"
#include "WinUtilsUnit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
class ServiceUtilsTest : public testing::Test {
protected:
    // Tests run with the Updater's settings (no message boxes) unless they say otherwise.
    void SetUp() override { TServiceUtils::UseSettings(TServiceUtils::UpdaterSettings); }
    void TearDown() override { TServiceUtils::UseSettings(TServiceUtils::ManagerSettings); }
};

TEST_F(ServiceUtilsTest, MissingServiceLooksNotInstalledAndStopped)
{
    const std::wstring name = UniqueName(L"KsMissing");
    EXPECT_FALSE(TServiceUtils::IsServiceInstalled(name, L""));
    EXPECT_EQ(TServiceUtils::ServiceGetStatus(name, L""), DWORD(SERVICE_STOPPED));
    EXPECT_FALSE(TServiceUtils::ServiceStart(name, L""));
    EXPECT_FALSE(TServiceUtils::ServiceStop(name, L""));
    EXPECT_EQ(TServiceUtils::ServiceGetStartType(name, L""), TServiceUtils::UnknownStartType);
}

TEST_F(ServiceUtilsTest, StartAndStopWaitThroughPendingPhases)
{
    TFakeService svc(L"/startdelay=1200 /waithint=200 /checkpoints=3 /stopdelay=800 /stopwaithint=100");
    EXPECT_TRUE(TServiceUtils::IsServiceInstalled(svc.Name(), L""));
    EXPECT_EQ(TServiceUtils::ServiceGetStatus(svc.Name(), L""), DWORD(SERVICE_STOPPED));

    EXPECT_TRUE(TServiceUtils::ServiceStart(svc.Name(), L""));
    EXPECT_EQ(TServiceUtils::ServiceGetStatus(svc.Name(), L""), DWORD(SERVICE_RUNNING));

    EXPECT_TRUE(TServiceUtils::ServiceStop(svc.Name(), L""));
    EXPECT_EQ(TServiceUtils::ServiceGetStatus(svc.Name(), L""), DWORD(SERVICE_STOPPED));
}

TEST_F(ServiceUtilsTest, StartingARunningServiceFailsStoppingAStoppedOneSucceeds)
{
    TFakeService svc(L"");
    EXPECT_TRUE(TServiceUtils::ServiceStop(svc.Name(), L"")) << "already stopped";
    ASSERT_TRUE(TServiceUtils::ServiceStart(svc.Name(), L""));
    EXPECT_FALSE(TServiceUtils::ServiceStart(svc.Name(), L"")) << "already running";
    EXPECT_EQ(TServiceUtils::ServiceGetStatus(svc.Name(), L""), DWORD(SERVICE_RUNNING));
}

TEST_F(ServiceUtilsTest, StalledCheckpointKeepsWaitingUntilRunning)
{
    TFakeService svc(L"/startdelay=1200 /waithint=100 /checkpoints=4 /pattern=stall");
    EXPECT_TRUE(TServiceUtils::ServiceStart(svc.Name(), L""));
}

TEST_F(ServiceUtilsTest, BackwardsCheckpointEndsTheWaitWithFalse)
{
    TFakeService svc(L"/startdelay=3000 /waithint=100 /checkpoints=5 /pattern=backwards");
    EXPECT_FALSE(TServiceUtils::ServiceStart(svc.Name(), L""));
    EXPECT_EQ(TServiceUtils::ServiceGetStatus(svc.Name(), L""), DWORD(SERVICE_START_PENDING))
        << "the wait ended while the service was still starting";
}

TEST_F(ServiceUtilsTest, ServiceThatFailsToStartGivesFalse)
{
    TFakeService svc(L"/startdelay=300 /waithint=100 /failstart=1066");
    EXPECT_FALSE(TServiceUtils::ServiceStart(svc.Name(), L""));
    EXPECT_EQ(TServiceUtils::ServiceGetStatus(svc.Name(), L""), DWORD(SERVICE_STOPPED));
}

TEST_F(ServiceUtilsTest, RefusedStopIsNotPolledAndGivesFalse)
{
    TFakeService svc(L"/refusestop");
    ASSERT_TRUE(TServiceUtils::ServiceStart(svc.Name(), L""));
    EXPECT_FALSE(TServiceUtils::ServiceStop(svc.Name(), L""));
    EXPECT_EQ(TServiceUtils::ServiceGetStatus(svc.Name(), L""), DWORD(SERVICE_RUNNING));
}

// An accepted stop may go unreported for a while: the service still says it runs.
TEST_F(ServiceUtilsTest, StopWaitsForAServiceThatReportsStoppingLate)
{
    TFakeService svc(L"/stopreportdelay=1500 /stopdelay=400 /stopwaithint=100");
    ASSERT_TRUE(TServiceUtils::ServiceStart(svc.Name(), L""));
    EXPECT_TRUE(TServiceUtils::ServiceStop(svc.Name(), L""));
    EXPECT_EQ(TServiceUtils::ServiceGetStatus(svc.Name(), L""), DWORD(SERVICE_STOPPED));
}

// A command that meets the same change already under way (another command's) waits for its end
// instead of failing on the refusal Windows gives a second request meanwhile.
TEST_F(ServiceUtilsTest, StartOrStopMeetingTheSameChangeUnderWayWaitsForItsEnd)
{
    const struct {
        const char* Case;
        bool Stop;
        DWORD Pending;
        DWORD End;
    } rows[] = {{"start", false, SERVICE_START_PENDING, SERVICE_RUNNING},
                {"stop", true, SERVICE_STOP_PENDING, SERVICE_STOPPED}};
    // Under Wine, two threads whose first calls to the service manager meet open two RPC
    // associations, and a handle made through one is unknown to the other: calls on it fail now
    // and then, and a close that fails keeps the service from going. A connection opened first
    // and kept, as the manager's watcher keeps one, lets every later connection join its association.
    const unique_schandle kept(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    ASSERT_TRUE(kept);
    for (const auto& row : rows) {
        // The first command's change stays pending while the hold file is there, so the test sees
        // it however late it looks; once let go, it goes on for two seconds more, which the second
        // command meets.
        TTempFolder holds;
        const std::wstring hold = holds.Path() + L"\\hold";
        TFakeService svc(L"/startdelay=2000 /waithint=300 /stopdelay=2000 /stopwaithint=300 \"/holdstartwhile=" + hold +
                         L"\" \"/holdstopwhile=" + hold + L"\"");
        if (row.Stop) {
            ASSERT_TRUE(TServiceUtils::ServiceStart(svc.Name(), L"")) << row.Case;
        }
        const auto command = [&] {
            return row.Stop ? TServiceUtils::ServiceStop(svc.Name(), L"")
                            : TServiceUtils::ServiceStart(svc.Name(), L"");
        };
        holds.WriteFile(L"hold", "");
        bool first = false;
        std::thread earlier([&] { first = command(); });
        EXPECT_TRUE(WaitUntil([&] { return TServiceUtils::ServiceGetStatus(svc.Name(), L"") == row.Pending; }))
            << row.Case;
        DeleteFileW(hold.c_str());
        EXPECT_TRUE(command()) << row.Case;
        EXPECT_EQ(TServiceUtils::ServiceGetStatus(svc.Name(), L""), row.End) << row.Case;
        earlier.join();
        EXPECT_TRUE(first) << row.Case;
    }
}

// A service that accepts the stop and then goes on running is not waited for without end.
TEST_F(ServiceUtilsTest, StopThatIsNeverReportedGivesFalseAfterTheGrace)
{
    TFakeService svc(L"/stopreportdelay=8000");
    ASSERT_TRUE(TServiceUtils::ServiceStart(svc.Name(), L""));
    EXPECT_FALSE(TServiceUtils::ServiceStop(svc.Name(), L""));
    EXPECT_EQ(TServiceUtils::ServiceGetStatus(svc.Name(), L""), DWORD(SERVICE_RUNNING));
}

TEST_F(ServiceUtilsTest, SetStartTypeChangesOnlyTheStartType)
{
    TFakeService svc(L"/waithint=5", SERVICE_DEMAND_START);
    std::unique_ptr<unsigned char[]> before, after;
    const QUERY_SERVICE_CONFIGW* was = svc.Config(before);
    EXPECT_EQ(TServiceUtils::ServiceGetStartType(svc.Name(), L""), DWORD(SERVICE_DEMAND_START));

    ASSERT_TRUE(TServiceUtils::ServiceSetStartType(svc.Name(), SERVICE_AUTO_START, L""));
    EXPECT_EQ(TServiceUtils::ServiceGetStartType(svc.Name(), L""), DWORD(SERVICE_AUTO_START));
    const QUERY_SERVICE_CONFIGW* is = svc.Config(after);
    EXPECT_EQ(is->dwServiceType, was->dwServiceType);
    EXPECT_EQ(is->dwErrorControl, was->dwErrorControl);
    EXPECT_STREQ(is->lpBinaryPathName, was->lpBinaryPathName);
    EXPECT_STREQ(is->lpDisplayName, was->lpDisplayName);
    EXPECT_STREQ(is->lpServiceStartName, was->lpServiceStartName);

    ASSERT_TRUE(TServiceUtils::ServiceSetStartType(svc.Name(), SERVICE_DEMAND_START, L""));
    EXPECT_EQ(TServiceUtils::ServiceGetStartType(svc.Name(), L""), DWORD(SERVICE_DEMAND_START));
}

TEST_F(ServiceUtilsTest, SetStartTypeOfMissingServiceFailsAndReleasesTheLock)
{
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(TServiceUtils::ServiceSetStartType(UniqueName(L"KsMissing"), SERVICE_AUTO_START, L""));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SERVICE_DOES_NOT_EXIST)) << "the reason survives the unlock";
    // Wine grants every lock, so a lock left behind would not show there; on Windows the
    // lock must be free again for the next change to succeed.
    const unique_schandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_LOCK));
    SC_LOCK lock = LockServiceDatabase(manager.get());
    EXPECT_NE(lock, nullptr);
    if (lock)
        UnlockServiceDatabase(lock);
}

TEST_F(ServiceUtilsTest, RefusedStartTypeTellsWhyAndChangesNothing)
{
    TFakeService svc(L"", SERVICE_DEMAND_START);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(TServiceUtils::ServiceSetStartType(svc.Name(), 0x4711, L""));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(TServiceUtils::ServiceGetStartType(svc.Name(), L""), DWORD(SERVICE_DEMAND_START));
}

// The box that the Server Manager's settings show when a service cannot be opened:
// found by its caption from another thread, read and closed.
TEST_F(ServiceUtilsTest, ManagerSettingsShowTheSystemTextForAMissingService)
{
    TServiceUtils::UseSettings(TServiceUtils::ManagerSettings);
    std::wstring shown;
    std::atomic<bool> returned{false};
    // Looks for the box until it is found or the start has returned without one: a first window
    // can take long to show on a loaded machine, and the start waits for the box to be closed.
    std::thread closer([&shown, &returned] {
        while (shown.empty() && !returned) {
            Sleep(50);
            HWND box = FindWindowW(L"#32770", L"Kestrin Server Manager");
            if (!box)
                continue;
            wchar_t text[512] = L"";
            // Found while it is still being made, the box may not have its text yet.
            if (GetDlgItemTextW(box, 0xFFFF, text, 512) == 0)
                continue;
            shown = text;
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
    });
    const bool started = TServiceUtils::ServiceStart(UniqueName(L"KsMissing"), L"");
    returned = true;
    closer.join();
    EXPECT_FALSE(started);
    ASSERT_FALSE(shown.empty()) << "no message box appeared";
    wchar_t expected[512] = L"";
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   ERROR_SERVICE_DOES_NOT_EXIST, 0, expected, 512, nullptr);
    std::wstring trimmed = expected;
    while (!trimmed.empty() && wcschr(L" .\r\n", trimmed.back()))
        trimmed.pop_back();
    EXPECT_EQ(shown, trimmed);
}
} // namespace
