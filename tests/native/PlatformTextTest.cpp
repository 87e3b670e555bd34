/*
 * Checks conversion between code page 1252 and UTF-8 in both directions, and the comparison of
 * UTF-8 text without regard to case.
 */
#include "PlatformText.h"

#include <gtest/gtest.h>

namespace {
const TCp1252Text cp1252;

TEST(Cp1252TextTest, DecodesAndEncodesTheCodePage)
{
    struct Row {
        std::string Ansi;
        std::string Utf8;
    };
    // These rows must survive the round trip. The last gives its length, as its NUL would
    // otherwise end the string.
    const Row rows[] = {
        {"plain", "plain"},
        {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
        {"\x80 \x9F", "\xE2\x82\xAC \xC5\xB8"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(cp1252.AnsiToUtf8(r.Ansi), r.Utf8);
        EXPECT_EQ(cp1252.Utf8ToAnsi(r.Utf8), r.Ansi);
    }
    EXPECT_EQ(cp1252.AnsiToUtf8("\x81"), "\xEF\xBF\xBD");
    // Each character outside the code page becomes one '?', however many bytes it has: here two,
    // then four.
    EXPECT_EQ(cp1252.Utf8ToAnsi("\xD0\x96 \xF0\x9F\x98\x80"), "? ?");
    EXPECT_EQ(cp1252.Utf8ToAnsi("\xC3"), "?");
}

TEST(Cp1252TextTest, ComparesIgnoringCase)
{
    EXPECT_EQ(cp1252.CompareTextIgnoreCase("Res_Error", "res_error"), 0);
    EXPECT_EQ(cp1252.CompareTextIgnoreCase("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"), 0);
    EXPECT_LT(cp1252.CompareTextIgnoreCase("abc", "abd"), 0);
    EXPECT_LT(cp1252.CompareTextIgnoreCase("ab", "abc"), 0);
    EXPECT_GT(cp1252.CompareTextIgnoreCase("B", "a"), 0);
}
} // namespace
