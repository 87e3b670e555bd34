/*
 * Formats text from printf-like patterns and typed arguments and compares the whole result. The
 * first test walks a table that holds both fitting conversions and mistakes in the pattern; the
 * second passes a decimal separator as a third argument. A conversion that cannot be filled has to
 * come out exactly as it was written.
 */
#include "FormatText.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
TEST(FormatTextTest, FillsFittingConversionsAndLeavesTheRestAsWritten)
{
    struct Row {
        const char* Format;
        std::vector<TFormatArg> Args;
        const char* Expected;
    };
    // A conversion of the wrong type still uses up its argument: in "%s then %d" with 8080 and
    // 8443, %s stays as text, yet %d takes the second value, 8443.
    const Row rows[] = {
        {"Can not start %s Service", {std::string("Kestrin Server")}, "Can not start Kestrin Server Service"},
        {"running on %d port", {8080}, "running on 8080 port"},
        {"ports: %d (HTTP), %d (HTTPS)", {8080, 8443}, "ports: 8080 (HTTP), 8443 (HTTPS)"},
        {"http%s://127.0.0.1:%d/kestrin", {std::string("s"), 8443}, "https://127.0.0.1:8443/kestrin"},
        {"duration: %.3f sec.", {12.3456}, "duration: 12.346 sec."},
        {"%.3f", {-0.0004}, "-0.000"},
        {"%d", {-2147483647 - 1}, "-2147483648"},
        {"100%% sure, %s", {std::string("yes")}, "100% sure, yes"},
        {"no conversions", {}, "no conversions"},
        {"", {std::string("extra")}, ""},
        // A translator's mistakes: nothing is read that was not passed.
        {"missing %s and %d", {std::string("one")}, "missing one and %d"},
        {"wrong type %d", {std::string("text")}, "wrong type %d"},
        {"%s then %d", {8080, 8443}, "%s then 8443"},
        {"%.3f of text", {std::string("x")}, "%.3f of text"},
        {"%n%x%p%5d%ls%", {1, 2}, "%n%x%p%5d%ls%"},
        {"trailing %", {1}, "trailing %"},
        {"%%d stays", {1}, "%d stays"},
        {"extra args %s", {std::string("a"), std::string("b"), 3}, "extra args a"},
        {"%s", {std::string("%d %s inside an argument")}, "%d %s inside an argument"},
    };
    for (const Row& r : rows) {
        std::string out;
        // The length of a braced list is fixed at compile time, so the row's vector is passed on
        // by its size. The default branch hands over exactly three arguments; a longer row would
        // lose the rest.
        switch (r.Args.size()) {
        case 0:
            out = FormatText(r.Format, {});
            break;
        case 1:
            out = FormatText(r.Format, {r.Args[0]});
            break;
        case 2:
            out = FormatText(r.Format, {r.Args[0], r.Args[1]});
            break;
        default:
            out = FormatText(r.Format, {r.Args[0], r.Args[1], r.Args[2]});
            break;
        }
        EXPECT_EQ(out, r.Expected) << "format: " << r.Format;
    }
}
} // namespace

namespace {
TEST(FormatTextTest, WritesRealsWithTheUsersDecimalSeparator)
{
    EXPECT_EQ(FormatText("duration: %.3f sec.", {12.345}, ","), "duration: 12,345 sec.");
    // The separator may be longer than one byte. The literal is split because the hex escape would
    // otherwise take in the digits 500.
    EXPECT_EQ(FormatText("%.3f", {0.5}, "\xC2\xB7"), "0\xC2\xB7" "500");
}
} // namespace
