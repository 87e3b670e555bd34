/*
 * Checks that StartPageUrl fills the template's %s with "s" or nothing and its %d with the
 * matching port, HTTPS when enabled and HTTP otherwise.
 */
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
        // Points at one of the tables above, which must outlive the rows.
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
} // namespace
