#include "StartPage.h"

#include <gtest/gtest.h>

namespace {
TEST(StartPageTest, SecureWhenHttpsIsEnabledAndTheTemplateCanBeOverridden)
{
    const TCp1252Text cp1252;
    TResourceStrings builtIn(cp1252);
    TResourceStrings overridden(cp1252);
    overridden.SetString("setting_start_page_template", "http%s://localhost:%d/other");
    struct Row {
        const TResourceStrings* Strings;
        TJavaPortInfo Ports;
        const char* Expected;
    };
    const Row rows[] = {
        {&builtIn, {true, 8080, false, 8443}, "http://127.0.0.1:8080/kestrin"},
        {&builtIn, {true, 8080, true, 9443}, "https://127.0.0.1:9443/kestrin"},
        {&overridden, {true, 81, false, 8443}, "http://localhost:81/other"},
        {&overridden, {true, 81, true, 444}, "https://localhost:444/other"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(StartPageUrl(r.Ports, *r.Strings), r.Expected);
}

// The address goes to ShellExecuteW with the program's rights: anything but a web address would be
// a program, a file or a share to run or open.
TEST(StartPageTest, OnlyAWebAddressIsOpenedElseTheBuiltInOne)
{
    const TCp1252Text cp1252;
    struct Row {
        const char* Template;
        bool Kept;
    };
    const Row rows[] = {
        {"http%s://localhost:%d/other", true},
        {"HTTP%s://Kestrin.example:%d/a/b?c=d&e=f#top", true},
        {"http%s://[::1]:%d/kestrin", true},
        {"http%s://127.0.0.1:%d/%%7Ekestrin", true},
        {"file:///C:/Users/Public/evil.hta", false},
        {"C:\\Users\\Public\\evil.bat", false},
        {"\\\\attacker\\share\\evil.exe", false},
        {"javascript:alert(1)", false},
        {"ftp://127.0.0.1/", false},
        {"httpx%s://127.0.0.1:%d/", false},
        {" http%s://127.0.0.1:%d/kestrin", false},
        {"http%s://", false},
        {"http%s:///kestrin", false},
        {"http%s://127.0.0.1:%d/kestrin\" --renderer-cmd-prefix=calc", false},
        {"http%s://127.0.0.1:%d/kes trin", false},
        {"http%s://127.0.0.1:%d\\..\\evil.bat", false},
        {"http%s://127.0.0.1:%d/\r\nevil", false},
    };
    for (const bool secure : {false, true}) {
        const TJavaPortInfo ports{true, 81, secure, 444};
        const std::string builtIn = secure ? "https://127.0.0.1:444/kestrin" : "http://127.0.0.1:81/kestrin";
        for (const Row& row : rows) {
            TResourceStrings strings(cp1252);
            strings.SetString("setting_start_page_template", row.Template);
            const std::string url = StartPageUrl(ports, strings);
            EXPECT_EQ(url == builtIn, !row.Kept) << row.Template << " gave " << url;
            EXPECT_TRUE(IsWebAddress(url)) << url;
        }
    }
}
} // namespace
