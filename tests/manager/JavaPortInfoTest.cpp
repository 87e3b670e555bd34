/*
 * Writes server.xml variants into a temporary folder and checks what is read back: the HTTP and
 * HTTPS ports, the keystore, the other connectors, the shutdown port and the reason for a failed
 * read. ReadJavaPortFrom is tested for the ports alone and ReadServerXmlInfo for the fuller
 * result, whose Ports member holds the same kind of data. InService supplies a complete document
 * around the connectors under test. Where a value cannot be read, the defaults 8081 for HTTP and
 * 8443 for HTTPS are expected.
 */
#include "JavaPortInfoUnit.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {
struct PortCase {
    const char* What;
    std::string Xml;
    TJavaPortInfo Expected;
};

// GoogleTest finds this overload through the namespace of PortCase and prints the case's name;
// without it a failing parameter would be shown as a dump of its bytes.
void PrintTo(const PortCase& c, std::ostream* os)
{
    *os << c.What;
}

// Puts the connectors into the document's only Service, ahead of the Engine. The port 8005 on the
// Server element is the shutdown port that a later test expects back, so changing it here breaks
// that test.
std::string InService(const std::string& connectors)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Server port=\"8005\" shutdown=\"SHUTDOWN\">\n"
           "  <Listener className=\"org.apache.catalina.core.JreMemoryLeakPreventionListener\"/>\n"
           "  <Service name=\"Catalina\">\n" +
           connectors + "\n    <Engine name=\"Catalina\" defaultHost=\"localhost\"/>\n  </Service>\n</Server>\n";
}

class ReadJavaPortTest : public testing::TestWithParam<PortCase> {};

TEST_P(ReadJavaPortTest, ReportsTheFirstConnectorOfEachKind)
{
    const PortCase& c = GetParam();
    TTempFolder folder;
    // The folder is created anew for each parameter, so a case cannot read the server.xml of
    // another one.
    const TJavaPortInfo info = ReadJavaPortFrom(folder.WriteFile("server.xml", c.Xml));
    EXPECT_EQ(info.HttpEnabled, c.Expected.HttpEnabled);
    EXPECT_EQ(info.HttpPort, c.Expected.HttpPort);
    EXPECT_EQ(info.HttpsEnabled, c.Expected.HttpsEnabled);
    EXPECT_EQ(info.HttpsPort, c.Expected.HttpsPort);
}

// Expected holds the HTTP flag and port, then the HTTPS flag and port. AJP connectors are passed
// over first, even when marked secure; of the others, secure or SSLEnabled reading true in any
// letter case makes a connector HTTPS, and " true" with a space does not. The first connector of a
// kind claims it even if its port is unreadable: with "${https.port}" the flag turns true while
// the port stays 8443. 4294967296 is 2 to the power of 32, one more than 32 bits can hold. The
// HTTP flag stays true even without a plain connector.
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
        PortCase{"two plain connectors: the first wins, as the save writes it",
                 InService("<Connector port=\"8080\"/><Connector port=\"9090\" secure=\"false\"/>"),
                 {true, 8080, false, 8443}},
        PortCase{"two secure connectors: the first wins",
                 InService("<Connector port=\"80\"/><Connector port=\"443\" SSLEnabled=\"true\"/>"
                           "<Connector port=\"444\" secure=\"true\"/>"),
                 {true, 80, true, 443}},
        PortCase{"Tomcat's own HTTPS connector: SSLEnabled without secure, before the plain one",
                 InService("<Connector port=\"8443\" protocol=\"org.apache.coyote.http11.Http11NioProtocol\" "
                           "SSLEnabled=\"True\"><SSLHostConfig/></Connector>\n<Connector port=\"8080\"/>"),
                 {true, 8080, true, 8443}},
        PortCase{"secure in capitals",
                 InService("<Connector port=\"80\"/><Connector port=\"443\" secure=\"TRUE\"/>"),
                 {true, 80, true, 443}},
        PortCase{"secure with a protocol attribute",
                 InService("<Connector port=\"8080\"/>\n<Connector port=\"8443\" secure=\"true\" "
                           "protocol=\"org.apache.coyote.http11.Http11NioProtocol\" SSLEnabled=\"true\"/>"),
                 {true, 8080, true, 8443}},
        PortCase{"secure that does not read true is plain",
                 InService("<Connector port=\"81\" secure=\"yes\" SSLEnabled=\"false\"/>"
                           "<Connector port=\"82\" secure=\" true\"/>"),
                 {true, 81, false, 8443}},
        PortCase{"no connectors", InService("<!-- none -->"), {true, 8081, false, 8443}},
        PortCase{"connectors outside the first Service are ignored",
                 "<Server><Connector port=\"1\"/><Service><Engine><Connector port=\"2\"/></Engine></Service>"
                 "<Service><Connector port=\"3\"/></Service></Server>",
                 {true, 8081, false, 8443}},
        PortCase{
            "lower-case connector is another element", InService("<connector port=\"1\"/>"), {true, 8081, false, 8443}},
        PortCase{"unreadable secure port keeps the secure flag and the default port",
                 InService("<Connector port=\"8080\"/><Connector port=\"${https.port}\" secure=\"true\"/>"
                           "<Connector port=\"9090\"/>"),
                 {true, 8080, true, 8443}},
        PortCase{"unreadable plain port leaves the default and the secure one is still read",
                 InService("<Connector port=\"80a\"/><Connector port=\"443\" secure=\"true\"/>"),
                 {true, 8081, true, 443}},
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

TEST(ReadServerXmlInfoTest, SaysWhyTheFileCannotBeRead)
{
    const struct {
        const char* What;
        std::optional<std::string> Xml;
        const char* Reason;
    } rows[] = {
        {"missing file", std::nullopt, "cannot read "},
        {"not well-formed, with the line the parser stopped on",
         "<?xml version=\"1.0\"?>\n<Server>\n  <Service>\n    <Connector port=\"80\">\n  </Service>\n</Server>\n",
         "server.xml is not well-formed XML: Start-end tags mismatch on line 5"},
        {"not well-formed on the first line", "<Server><Service", "server.xml is not well-formed XML: "},
        {"no Service", "<Server><Connector port=\"80\"/></Server>", "server.xml has no Service element"},
        {"read fine", InService("<Connector port=\"80\"/>"), ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.What);
        TTempFolder folder;
        // Both branches must give a std::string. u8string does so up to C++17; from C++20 on it
        // returns another type and this line would not compile.
        const std::string path =
            r.Xml ? folder.WriteFile("server.xml", *r.Xml) : (folder.Path() / "server.xml").u8string();
        const TServerXmlInfo info = ReadServerXmlInfo(path);
        // An empty Reason needs its own branch, since searching for an empty string succeeds at
        // position 0 and would accept whatever Problem says.
        if (*r.Reason == '\0')
            EXPECT_EQ(info.Problem, "");
        else
            EXPECT_NE(info.Problem.find(r.Reason), std::string::npos) << info.Problem;
        // A failed read must still leave usable ports behind, so a caller that ignores Problem
        // gets the defaults and not zeros.
        if (!info.Problem.empty()) {
            EXPECT_EQ(info.Ports.HttpPort, 8081);
            EXPECT_FALSE(info.Ports.HttpsEnabled);
        }
    }
}

TEST(ReadServerXmlInfoTest, ReadsTheKeystoreWhereTomcatReadsItAndThePortsTomcatUsesOtherwise)
{
    // Others pairs a port with whether the connector is AJP, in document order. It holds what is
    // left after the first plain and the first secure connector: with 443, 80 and 81 in the second
    // row, only 81 remains. The last row shows that connectors of a later Service count here too,
    // and that one with the unreadable port "x" is left out. Keystore values come back with
    // entities resolved, so "k &amp; k" reads as "k & k", and are empty when the document names
    // none.
    const struct {
        const char* What;
        std::string Xml;
        const char* KeystoreFile;
        const char* KeystorePassword;
        std::vector<std::pair<int32_t, bool>> Others;
        int32_t Shutdown;
    } rows[] = {
        {"Tomcat 8.0 attributes, AJP and shutdown port",
         InService("<Connector port=\"80\"/><Connector port=\"443\" secure=\"true\" keystoreFile=\"conf/k &amp; k\" "
                   "keystorePass=\"p&quot;w\"/><Connector port=\"8009\" protocol=\"AJP/1.3\"/>"),
         "conf/k & k",
         "p\"w",
         {{8009, true}},
         8005},
        {"Tomcat 8.5 Certificate wins over connector attributes",
         InService("<Connector port=\"443\" SSLEnabled=\"true\" keystoreFile=\"old\"><SSLHostConfig>"
                   "<Certificate certificateKeystoreFile=\"conf/new.jks\" certificateKeystorePassword=\"pw\"/>"
                   "</SSLHostConfig></Connector><Connector port=\"80\"/><Connector port=\"81\"/>"),
         "conf/new.jks",
         "pw",
         {{81, false}},
         8005},
        {"no keystore named: Tomcat's default applies",
         "<Server port=\"-1\"><Service><Connector port=\"443\" secure=\"true\"/></Service>"
         "<Service><Connector port=\"9009\" protocol=\"AJP/1.3\"/><Connector port=\"x\"/></Service></Server>",
         "",
         "",
         {{9009, true}},
         -1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.What);
        TTempFolder folder;
        const TServerXmlInfo info = ReadServerXmlInfo(folder.WriteFile("server.xml", r.Xml));
        EXPECT_EQ(info.KeystoreFile, r.KeystoreFile);
        EXPECT_EQ(info.KeystorePassword, r.KeystorePassword);
        // Copied into pairs because these compare and print in GoogleTest without further
        // operators for TOtherConnector.
        std::vector<std::pair<int32_t, bool>> others;
        for (const TOtherConnector& other : info.OtherConnectors)
            others.emplace_back(other.Port, other.Ajp);
        EXPECT_EQ(others, r.Others);
        EXPECT_EQ(info.ShutdownPort, r.Shutdown);
    }
}

TEST(ReadJavaPortMissingFileTest, GivesTheDefaults)
{
    TTempFolder folder;
    // Only the folder exists, as nothing was written into it. The result must match that of a
    // document which does not parse.
    const TJavaPortInfo info = ReadJavaPortFrom((folder.Path() / "server.xml").u8string());
    EXPECT_TRUE(info.HttpEnabled);
    EXPECT_EQ(info.HttpPort, 8081);
    EXPECT_FALSE(info.HttpsEnabled);
    EXPECT_EQ(info.HttpsPort, 8443);
}
} // namespace
