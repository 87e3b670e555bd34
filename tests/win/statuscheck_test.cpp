// The Server Manager's repeated status check against Wine's real service manager.
#include "ServiceStatusCheck.h"
#include "TestSupport.h"
#include "WinHandles.h"
#include "WinText.h"

#include <gtest/gtest.h>

#include <optional>

namespace {
// What the service manager says of one service when asked about it alone.
TServiceSnapshot AskedAlone(const std::wstring& name)
{
    const unique_schandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const unique_schandle service(manager ? OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_STATUS) : nullptr);
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!service || !QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                          sizeof(status), &needed))
        return {};
    return {true, status.dwCurrentState, status.dwProcessId};
}

void ExpectSame(const TServiceSnapshot& got, const TServiceSnapshot& want, const char* what)
{
    EXPECT_EQ(got.Installed, want.Installed) << what;
    EXPECT_EQ(got.CurrentState, want.CurrentState) << what;
    EXPECT_EQ(got.ProcessId, want.ProcessId) << what;
}

// One check object over a service's whole life, as the watcher keeps it: each answer is what
// the service manager gives for that service alone, a service created after the first check is
// seen, and the check holds nothing that keeps a deleted service from going.
TEST(ServiceStatusCheckTest, FollowsAServiceFromCreationToDeletion)
{
    const std::wstring name = UniqueName(L"KsCheck");
    const std::wstring missing = UniqueName(L"KsMissing");
    std::wstring upper = name;
    for (wchar_t& c : upper)
        c = static_cast<wchar_t>(towupper(c));
    TServiceStatusCheck check({WideToUtf8(upper), WideToUtf8(missing)});

    auto snapshots = check.Query();
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_FALSE(snapshots[0].Installed) << "not created yet";
    EXPECT_FALSE(snapshots[1].Installed);

    std::optional<TFakeService> service(std::in_place, L"", SERVICE_DEMAND_START, name);
    snapshots = check.Query();
    ExpectSame(snapshots[0], AskedAlone(name), "created, stopped");
    EXPECT_TRUE(snapshots[0].Installed);
    EXPECT_EQ(snapshots[0].CurrentState, DWORD(SERVICE_STOPPED));
    EXPECT_FALSE(snapshots[1].Installed);

    ASSERT_TRUE(service->Start());
    snapshots = check.Query();
    ExpectSame(snapshots[0], AskedAlone(name), "running");
    EXPECT_EQ(snapshots[0].CurrentState, DWORD(SERVICE_RUNNING));
    EXPECT_NE(snapshots[0].ProcessId, 0u) << "the web service's process is followed through it";

    // Its removal stops and deletes it. The service manager lets it go once its process has
    // ended and no handle to it is open, which a handle the check kept would prevent.
    service.reset();
    EXPECT_TRUE(WaitUntil([&] { return !AskedAlone(name).Installed; }))
        << "the deleted service is still there while the check is kept";
    snapshots = check.Query();
    EXPECT_FALSE(snapshots[0].Installed) << "deleted";
    EXPECT_EQ(snapshots[0].ProcessId, 0u);
}
} // namespace
