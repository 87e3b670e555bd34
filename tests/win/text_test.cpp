#include "PlatformText.h"
#include "WinText.h"

#include <gtest/gtest.h>

namespace {
TEST(SystemTextTest, CharactersTheAnsiCodePageLacksBecomeQuestionMarksNotLookAlikes)
{
    if (GetACP() != 1252)
        GTEST_SKIP() << "the case is written for Windows-1252; this system's ANSI code page is " << GetACP();
    // Best fit would give "O" for the Omega and "-" for the arrow: a different, plausible path.
    EXPECT_EQ(SystemText().Utf8ToAnsi("C:\\Kestrin \xC3\x84lter \xCE\xA9 \xE2\x86\x92"), "C:\\Kestrin \xC4lter ? ?");
    EXPECT_EQ(WideToMultiByte(L"\u0100", CP_ACP), "?");
    EXPECT_EQ(WideToUtf8(L"\u03A9"), "\xCE\xA9");
}
} // namespace
