// The connector model over Debian's stock Tomcat 9 and 10.1 server.xml files and a Tomcat 8.0
// layout: every combination of a port change and the HTTPS switch gives the minimal diff, no
// change gives the file byte for byte, and what was written reads back as written.
#include "ConnectorEdit.h"
#include "JavaPortInfoUnit.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

namespace {
std::string Fixture(const std::string& name)
{
    const std::string bytes = ReadBytes(std::filesystem::path("fixtures") / name);
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// `text` with the first `from` at or after the first `after` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to, const std::string& after)
{
    const size_t at = text.find(from, text.find(after));
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// One installation's server.xml with HTTPS off and on, and what the program writes there.
struct TFixtureFamily {
    const char* Name;
    std::string Off;
    std::string On;
    TConnectorForm Form;
    std::string HttpPort;
    std::string Keystore;
    // Debian's Tomcat 9 names no password: Tomcat's default applies.
    std::string Password;
    // The lines a save with HTTPS switched on adds after the Service's first child, for ports 8443 and,
    // with the port change, 9443.
    std::string Inserted;
    // Where they go: the first child of the Service.
    std::string Anchor;
    // The HTTPS connector's lines in the file with HTTPS on, which switching it off removes.
    std::string HttpsBlockStart;
    std::string HttpsBlockEnd;
};

const std::string ExecutorComment =
    "<!--The connectors can use a shared executor, you can define one or more named thread pools-->";

std::vector<TFixtureFamily> Families()
{
    const auto tomcat85Inserted = [](const std::string& password) {
        return "\n    <Connector port=\"8443\" protocol=\"org.apache.coyote.http11.Http11NioProtocol\" "
               "SSLEnabled=\"true\" "
               "scheme=\"https\" secure=\"true\" maxThreads=\"150\">\n"
               "      <SSLHostConfig>\n"
               "        <Certificate certificateKeystoreFile=\"conf/localhost-rsa.jks\"" +
               (password.empty() ? "" : " certificateKeystorePassword=\"" + password + "\"") +
               " type=\"RSA\"/>\n"
               "      </SSLHostConfig>\n"
               "    </Connector>";
    };
    const std::string on80 = Fixture("tomcat8.0-kestrin-server-https.xml");
    const size_t line80 = on80.find("\r\n    <Connector port=\"8443\"");
    return {
        {"Tomcat 9 (Debian)", Fixture("tomcat9-debian-server.xml"), Fixture("tomcat9-debian-server-https.xml"),
         cfTomcat85, "8080", "conf/localhost-rsa.jks", "", tomcat85Inserted(""), ExecutorComment,
         "    <Connector port=\"8443\"", "</Connector>\n"},
        {"Tomcat 10.1 (Debian)", Fixture("tomcat10.1-debian-server.xml"), Fixture("tomcat10.1-debian-server-https.xml"),
         cfTomcat85, "8080", "conf/localhost-rsa.jks", "changeit", tomcat85Inserted("changeit"), ExecutorComment,
         "    <Connector port=\"8443\"", "</Connector>\n"},
        {"Tomcat 8.0 (Kestrin, CR LF)", Fixture("tomcat8.0-kestrin-server.xml"), on80, cfTomcat80, "8081",
         "conf/.keystore", "changeit", on80.substr(line80, on80.find("/>", line80) + 2 - line80), ExecutorComment,
         "    <Connector port=\"8443\"", "/>\r\n"},
    };
}

enum TSwitch { swOnToOn, swOnToOff, swOffToOn, swOffToOff };

struct TModelCase {
    TFixtureFamily Family;
    bool PortChange;
    TSwitch Switch;
};

void PrintTo(const TModelCase& c, std::ostream* os)
{
    const char* switches[] = {"HTTPS on->on", "HTTPS on->off", "HTTPS off->on", "HTTPS off->off"};
    *os << c.Family.Name << ", " << (c.PortChange ? "ports changed" : "ports kept") << ", " << switches[c.Switch];
}

std::vector<TModelCase> AllCases()
{
    std::vector<TModelCase> cases;
    for (const TFixtureFamily& family : Families())
        for (const bool portChange : {false, true})
            for (const TSwitch s : {swOnToOn, swOnToOff, swOffToOn, swOffToOff})
                cases.push_back({family, portChange, s});
    return cases;
}

// The file after the save, built from the fixture by hand: only the bytes the change needs differ.
std::string ExpectedAfter(const TModelCase& c)
{
    const TFixtureFamily& f = c.Family;
    const bool startsOn = c.Switch == swOnToOn || c.Switch == swOnToOff;
    std::string text = startsOn ? f.On : f.Off;
    if (c.Switch == swOnToOff) {
        const size_t from = text.find(f.HttpsBlockStart);
        const size_t to = text.find(f.HttpsBlockEnd, from) + f.HttpsBlockEnd.size();
        text.erase(from, to - from);
    } else if (c.Switch == swOffToOn) {
        std::string inserted = f.Inserted;
        if (c.PortChange)
            inserted = Replaced(inserted, "port=\"8443\"", "port=\"9443\"", "");
        text.insert(text.find(f.Anchor) + f.Anchor.size(), inserted);
    } else if (c.Switch == swOnToOn && c.PortChange) {
        text = Replaced(text, "port=\"8443\"", "port=\"9443\"", "<Connector port=\"8443\"");
    }
    if (c.PortChange)
        text = Replaced(text, "port=\"" + f.HttpPort + "\"", "port=\"9090\"", "<Connector port=\"" + f.HttpPort + "\"");
    return text;
}

class ConnectorModelTest : public testing::TestWithParam<TModelCase> {};

TEST_P(ConnectorModelTest, GivesTheMinimalDiffAndReadsBackAsWritten)
{
    const TModelCase& c = GetParam();
    const TFixtureFamily& f = c.Family;
    const bool startsOn = c.Switch == swOnToOn || c.Switch == swOnToOff;
    const bool endsOn = c.Switch == swOnToOn || c.Switch == swOffToOn;
    const std::string before = startsOn ? f.On : f.Off;
    const TConnectorSettings settings{
        c.PortChange ? "9090" : f.HttpPort, endsOn, c.PortChange ? "9443" : "8443", f.Keystore, f.Password, f.Form};

    const std::string after = UpdateConnectorsText(before, settings);
    EXPECT_EQ(after, ExpectedAfter(c));
    if (!c.PortChange && startsOn == endsOn) {
        EXPECT_EQ(after, before) << "settings the file already holds change nothing";
    }

    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_buffer(after.data(), after.size())) << "the written file parses";
    TTempFolder folder;
    const TServerXmlInfo read = ReadServerXmlInfo(folder.WriteFile("server.xml", after));
    EXPECT_EQ(read.Problem, "");
    EXPECT_EQ(std::to_string(read.Ports.HttpPort), settings.HttpPort);
    EXPECT_EQ(read.Ports.HttpsEnabled, endsOn);
    if (endsOn) {
        EXPECT_EQ(std::to_string(read.Ports.HttpsPort), settings.HttpsPort);
        EXPECT_EQ(read.KeystoreFile, settings.KeystoreFile);
        EXPECT_EQ(read.KeystorePassword, f.Password);
    }
}

INSTANTIATE_TEST_SUITE_P(StockFiles, ConnectorModelTest, testing::ValuesIn(AllCases()));

// The stock files with HTTPS on read as Tomcat sees them: the secure connector carries a protocol and
// SSLEnabled only (no secure attribute) and comes after the plain one.
TEST(ConnectorModelReadTest, StockHttpsConnectorIsTheHttpsConnector)
{
    for (const TFixtureFamily& f : Families()) {
        SCOPED_TRACE(f.Name);
        TTempFolder folder;
        const TServerXmlInfo on = ReadServerXmlInfo(folder.WriteFile("on.xml", f.On));
        EXPECT_EQ(std::to_string(on.Ports.HttpPort), f.HttpPort);
        EXPECT_TRUE(on.Ports.HttpsEnabled);
        EXPECT_EQ(on.Ports.HttpsPort, 8443);
        EXPECT_EQ(on.KeystoreFile, f.Keystore);
        const TServerXmlInfo off = ReadServerXmlInfo(folder.WriteFile("off.xml", f.Off));
        EXPECT_EQ(std::to_string(off.Ports.HttpPort), f.HttpPort);
        EXPECT_FALSE(off.Ports.HttpsEnabled);
    }
}
} // namespace
