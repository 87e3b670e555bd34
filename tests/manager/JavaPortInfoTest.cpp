#include "JavaPortInfoUnit.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

namespace {
struct PortCase {
    const char* What;
    std::string Xml;
    TJavaPortInfo Expected;
};

void PrintTo(const PortCase& c, std::ostream* os)
{
    *os << c.What;
}

std::string InService(const std::string& connectors)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Server port=\"8005\" shutdown=\"SHUTDOWN\">\n"
           "  <Listener className=\"org.apache.catalina.core.JreMemoryLeakPreventionListener\"/>\n"
           "  <Service name=\"Catalina\">\n" +
           connectors + "\n    <Engine name=\"Catalina\" defaultHost=\"localhost\"/>\n  </Service>\n</Server>\n";
}

class ReadJavaPortTest : public testing::TestWithParam<PortCase> {};

TEST_P(ReadJavaPortTest, ReportsTheLastConnectorOfEachKind)
{
    const PortCase& c = GetParam();
    TTempFolder folder;
    const TJavaPortInfo info = ReadJavaPortFrom(folder.WriteFile("server.xml", c.Xml));
    EXPECT_EQ(info.HttpEnabled, c.Expected.HttpEnabled);
    EXPECT_EQ(info.HttpPort, c.Expected.HttpPort);
    EXPECT_EQ(info.HttpsEnabled, c.Expected.HttpsEnabled);
    EXPECT_EQ(info.HttpsPort, c.Expected.HttpsPort);
}

INSTANTIATE_TEST_SUITE_P(
    Connectors, ReadJavaPortTest,
    testing::Values(
        PortCase{"stock layout with AJP",
                 InService("    <Connector port=\"8080\" protocol=\"HTTP/1.1\" connectionTimeout=\"20000\"\n"
                           "               redirectPort=\"8443\" />\n"
                           "    <!-- <Connector port=\"9443\" secure=\"true\"/> -->\n"
                           "    <Connector port=\"8009\" protocol=\"AJP/1.3\" redirectPort=\"8443\" />"),
                 {true, 8080, false, 8443}},
        PortCase{"AJP in any case, even when secure",
                 InService("<Connector port=\"8009\" protocol=\"ajp/1.3\" secure=\"true\"/>"),
                 {true, 8081, false, 8443}},
        PortCase{"two plain connectors: the second wins",
                 InService("<Connector port=\"8080\"/><Connector port=\"9090\" secure=\"false\"/>"),
                 {true, 9090, false, 8443}},
        PortCase{"secure in capitals",
                 InService("<Connector port=\"80\"/><Connector port=\"443\" secure=\"TRUE\"/>"),
                 {true, 80, true, 443}},
        PortCase{"secure with a protocol attribute",
                 InService("<Connector port=\"8080\"/>\n<Connector port=\"8443\" secure=\"true\" "
                           "protocol=\"org.apache.coyote.http11.Http11NioProtocol\" SSLEnabled=\"true\"/>"),
                 {true, 8080, true, 8443}},
        PortCase{"secure that does not read true is plain",
                 InService("<Connector port=\"81\" secure=\"yes\"/><Connector port=\"82\" secure=\" true\"/>"),
                 {true, 82, false, 8443}},
        PortCase{"no connectors", InService("<!-- none -->"), {true, 8081, false, 8443}},
        PortCase{"connectors outside the first Service are ignored",
                 "<Server><Connector port=\"1\"/><Service><Engine><Connector port=\"2\"/></Engine></Service>"
                 "<Service><Connector port=\"3\"/></Service></Server>",
                 {true, 8081, false, 8443}},
        PortCase{
            "lower-case connector is another element", InService("<connector port=\"1\"/>"), {true, 8081, false, 8443}},
        PortCase{"unreadable secure port ends the reading with the secure flag set",
                 InService("<Connector port=\"8080\"/><Connector port=\"${https.port}\" secure=\"true\"/>"
                           "<Connector port=\"9090\"/>"),
                 {true, 8080, true, 8443}},
        PortCase{"unreadable plain port",
                 InService("<Connector port=\"80a\"/><Connector port=\"443\" secure=\"true\"/>"),
                 {true, 8081, false, 8443}},
        PortCase{"missing port is unreadable", InService("<Connector/>"), {true, 8081, false, 8443}},
        PortCase{"port beyond 32 bits is unreadable",
                 InService("<Connector port=\"4294967296\"/>"),
                 {true, 8081, false, 8443}},
        PortCase{"port with a sign", InService("<Connector port=\"+8080\"/>"), {true, 8080, false, 8443}},
        PortCase{"document that does not parse",
                 "<Server><Service><Connector port=\"80\"></Service>",
                 {true, 8081, false, 8443}},
        PortCase{"no Service reads as no connectors",
                 "<Server><Connector port=\"80\"/></Server>",
                 {true, 8081, false, 8443}},
        PortCase{"UTF-16 with a mark",
                 Utf16(true, "<Server><Service><Connector port=\"90\"/></Service></Server>"),
                 {true, 90, false, 8443}}));

TEST(ReadJavaPortMissingFileTest, GivesTheDefaults)
{
    TTempFolder folder;
    const TJavaPortInfo info = ReadJavaPortFrom((folder.Path() / "server.xml").u8string());
    EXPECT_TRUE(info.HttpEnabled);
    EXPECT_EQ(info.HttpPort, 8081);
    EXPECT_FALSE(info.HttpsEnabled);
    EXPECT_EQ(info.HttpsPort, 8443);
}
} // namespace
