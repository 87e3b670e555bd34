// The Server Manager's window-side units that need the real registry.
#include "MainUnit.h"
#include "ResourceStrings.h"
#include "ServiceCommandMark.h"
#include "TestSupport.h"
#include "UtilsUnit.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
TEST(CheckIntervalTest, SecondsFromTheRegistryPathTheStringTableNames)
{
    const std::wstring key = L"SOFTWARE\\KsTests\\" + UniqueName(L"Manager");
    const std::wstring path = key + L"\\RefreshTime";
    // ReadCheckInterval takes its registry path from the string table, so this entry must be set
    // before the first read.
    AppStrings().SetString("res_manager_refresh_regkey", std::string(path.begin(), path.end()));
    struct Row {
        const char* Case;
        std::function<void()> Store;
        int Expected;
    };
    // The order of the rows counts: the integer writer in the second row creates the key, which
    // the string writer in the third needs. 2147483 seconds make 2147483000 ms, just below the
    // limit of 2147483647, while 2147484 seconds go past it.
    const Row rows[] = {
        {"missing value", [&] { DeleteRegValue(path, HKEY_LOCAL_MACHINE, false); }, 5000},
        {"three seconds", [&] { WriteRegInteger(path, 3, HKEY_LOCAL_MACHINE); }, 3000},
        {"text instead of a number", [&] { WriteRegString(path, L"3", HKEY_LOCAL_MACHINE, false); }, 5000},
        {"zero, which would never pause", [&] { WriteRegInteger(path, 0, HKEY_LOCAL_MACHINE); }, 5000},
        {"too many milliseconds for 32 bits", [&] { WriteRegInteger(path, 2147484, HKEY_LOCAL_MACHINE); }, 5000},
        {"the largest that fits", [&] { WriteRegInteger(path, 2147483, HKEY_LOCAL_MACHINE); }, 2147483000},
    };
    for (const Row& row : rows) {
        DeleteRegValue(path, HKEY_LOCAL_MACHINE, false);
        row.Store();
        EXPECT_EQ(ReadCheckInterval(), row.Expected) << row.Case;
    }
    DeleteRegValue(path, HKEY_LOCAL_MACHINE, false);
    // This call removes only a key without subkeys, here in the 32-bit view the rows wrote to.
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_32KEY, 0);
}
} // namespace

// The marks of commands under way are machine-wide names: objects of those names that someone
// other than an administrator made first neither count as commands nor stop ours from counting.
TEST(ServiceCommandMarkTest, ObjectsOfTheNamesMadeByOthersAreNotBelieved)
{
    // Memory of the counts' name, mapped first by someone else, claiming many commands.
    const HANDLE counts = CreateForeignObject(TObjectKind::Mapping, L"Global\\KestrinServerManagerCommandsBegun",
                                              WinWorldSid, false);
    ASSERT_TRUE(counts);
    if (auto* view = static_cast<LONG*>(MapViewOfFile(counts, FILE_MAP_ALL_ACCESS, 0, 0, 0))) {
        view[0] = view[1] = 1000;
        UnmapViewOfFile(view);
    }
    const HANDLE acting = CreateForeignObject(TObjectKind::Mutex, L"Global\\KestrinServerManagerCommand-Tomcat8",
                                              WinBuiltinUsersSid, true);
    ASSERT_TRUE(acting);

    EXPECT_EQ(ServiceCommandsBegun(0), 0u);
    EXPECT_FALSE(ServiceCommandActing(0));
    {
        const TServiceCommandMark mark(L"tomcat8");
        EXPECT_EQ(ServiceCommandsBegun(0), 1u);
        EXPECT_TRUE(ServiceCommandActing(0));
        EXPECT_FALSE(ServiceCommandActing(1));
    }
    EXPECT_FALSE(ServiceCommandActing(0));
    EXPECT_EQ(ServiceCommandsBegun(0), 1u);
    CloseHandle(acting);
    CloseHandle(counts);
}
