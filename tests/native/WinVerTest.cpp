/*
 * Checks how Windows version numbers are classified, and which registry view is asked for on each
 * class of system. All inputs are plain arguments, so the results don't depend on the system
 * running the tests.
 */
#include "RegistryView.h"
#include "WinVer.h"

#include <gtest/gtest.h>

namespace {
TEST(WinVerTest, ClassifiesReportedVersions)
{
    struct Row {
        uint32_t Major, Minor;
        TWinVersion Expected;
    };
    // Under major 5 an unlisted minor such as 3 is unknown, while 6.0, 6.2 and 6.3 share one
    // value.
    const Row rows[] = {
        {3, 51, wvUnknown}, {4, 0, wvWinNT4},   {4, 90, wvWinNT4},  {5, 0, wvWin2000}, {5, 1, wvWinXP},
        {5, 2, wvWin2003},  {5, 3, wvUnknown},  {6, 0, wvWinVista}, {6, 2, wvWinVista}, {6, 3, wvWinVista},
        {10, 0, wvUnknown},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ClassifyWinVersion(r.Major, r.Minor), r.Expected) << r.Major << "." << r.Minor;
}

TEST(WinVerTest, NtMinorAtLeast1)
{
    struct Row {
        uint32_t Platform, Major, Minor;
        bool Expected;
    };
    // The minor number counts within its major: 6.0 fails although 5.1 passes. Major 4 and
    // platform 1 fail even with minor 1.
    const Row rows[] = {
        {2, 5, 0, false}, {2, 5, 1, true},  {2, 5, 2, true}, {2, 6, 0, false},
        {2, 6, 1, true},  {2, 6, 2, true},  {2, 4, 1, false}, {1, 5, 1, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(IsNtMinorAtLeast1For(r.Platform, r.Major, r.Minor), r.Expected)
            << "platform " << r.Platform << " " << r.Major << "." << r.Minor;
}

TEST(RegistryViewTest, SixtyFourBitViewOnlyWhenAskedFromXpOn)
{
    constexpr uint32_t View64 = 0x0100, View32 = 0x0200;
    EXPECT_EQ(RegistryViewAccess(true, wvWinVista), View64);
    EXPECT_EQ(RegistryViewAccess(true, wvWinXP), View64);
    EXPECT_EQ(RegistryViewAccess(true, wvWin2003), View64);
    // Asking is not enough: before XP, and for an unknown version, the 32-bit view is used.
    EXPECT_EQ(RegistryViewAccess(true, wvWin2000), View32);
    EXPECT_EQ(RegistryViewAccess(true, wvWinNT4), View32);
    EXPECT_EQ(RegistryViewAccess(true, wvUnknown), View32);
    EXPECT_EQ(RegistryViewAccess(false, wvWinVista), View32);
}
} // namespace
