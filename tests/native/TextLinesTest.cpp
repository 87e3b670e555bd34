/*
 * Checks how text is split into lines when CR, LF and CR LF are mixed.
 */
#include "TextLines.h"

#include <gtest/gtest.h>

namespace {
using Lines = std::vector<std::string>;

TEST(SplitLinesTest, EndsLinesAtCrLfAndCrLf)
{
    struct Row {
        const char* Text;
        Lines Expected;
    };
    // A break at the end adds no empty line, and only CR followed by LF counts as one break:
    // "a\n\r" has two, hence "a" and "".
    const Row rows[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"one\ntwo", {"one", "two"}},
        {"one\rtwo\r", {"one", "two"}},
        {"a\n\r\nb", {"a", "", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"a\n\r", {"a", ""}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(SplitLines<char>(r.Text), r.Expected) << "text: " << testing::PrintToString(std::string(r.Text));
}
} // namespace
