// The connector settings of KsManager.exe under Wine, on Debian's stock Tomcat 9 and 10.1 server.xml
// files and a Tomcat 8.0 layout: what a save leaves alone, what it refuses, and the HTTPS connector it
// writes for each Tomcat version.
#include "SettingsSession.h"
#include "res/resource.h"

#include "WinText.h"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <zip.h>

#include <fstream>
#include <optional>
#include <vector>

namespace {
std::string Fixture(const wchar_t* name)
{
    const std::string bytes = ReadWholeFile(HelperPath(L"connector-fixtures\\") + name);
    EXPECT_FALSE(bytes.empty()) << "missing fixture";
    return bytes;
}

// catalina.jar as Tomcat ships it, as far as its version is concerned.
void WriteCatalinaJar(const std::wstring& path, const char* serverNumber)
{
    const std::string properties = std::string("server.info=Apache Tomcat/x\nserver.number=") + serverNumber + "\n";
    int error = 0;
    zip_t* archive = zip_open(WideToUtf8(path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr) << error;
    zip_source_t* source = zip_source_buffer(archive, properties.data(), properties.size(), 0);
    EXPECT_GE(zip_file_add(archive, "org/apache/catalina/util/ServerInfo.properties", source, 0), 0);
    EXPECT_EQ(zip_close(archive), 0);
}

// What the installation's tomcat folder tells of its version.
enum TTomcatFiles { tfNone, tfCatalinaJar101, tfReleaseNotes80 };

// A fixture installation with this server.xml, the Tomcat version files and a keystore conf\.keystore.
class TConnectorInstallation {
public:
    TConnectorInstallation(const std::string& serverXml, TTomcatFiles tomcat) : _installation({serverXml})
    {
        const std::wstring folder = _installation.Root() + L"\\tomcat\\";
        CreateDirectoryW((folder + L"lib").c_str(), nullptr);
        if (tomcat == tfCatalinaJar101)
            WriteCatalinaJar(folder + L"lib\\catalina.jar", "10.1.60.0");
        if (tomcat == tfReleaseNotes80) {
            std::ofstream notes((folder + L"RELEASE-NOTES").c_str(), std::ios::binary);
            notes << "\r\n                     Apache Tomcat Version 8.0.53\r\n                            Release "
                     "Notes\r\n";
        }
        std::ofstream((folder + L"conf\\.keystore").c_str(), std::ios::binary) << "keystore";
        // An old time, so that any rewrite shows in the file's time.
        const HANDLE file =
            CreateFileW(ServerXml().c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        FILETIME old{0x2A3B4C00, 0x01D5C000};
        EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &old));
        CloseHandle(file);
    }
    const TManagerInstallation& Installation() const { return _installation; }
    std::wstring ServerXml() const { return _installation.Root() + L"\\tomcat\\conf\\server.xml"; }
    std::string ServerXmlBytes() const { return ReadWholeFile(ServerXml()); }
    FILETIME ServerXmlTime() const
    {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        EXPECT_TRUE(GetFileAttributesExW(ServerXml().c_str(), GetFileExInfoStandard, &data));
        return data.ftLastWriteTime;
    }

private:
    TManagerInstallation _installation;
};

bool SameTime(const FILETIME& a, const FILETIME& b)
{
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Sets the page-0 connector controls; a null or empty argument leaves that control as loaded.
void EnterConnector(TSettingsSession& session, const wchar_t* httpPort, std::optional<bool> https,
                    const wchar_t* httpsPort, const wchar_t* keystore, const wchar_t* password)
{
    if (httpPort)
        SetText(session.Item(IDC_ST_WEBSERVERPORT), httpPort);
    if (https) {
        SetChecked(session.Item(IDC_ST_HTTPSENABLED), *https);
        Ask(session.Dialog(), WM_COMMAND, MAKEWPARAM(IDC_ST_HTTPSENABLED, BN_CLICKED),
            reinterpret_cast<LPARAM>(session.Item(IDC_ST_HTTPSENABLED)));
    }
    if (httpsPort)
        SetText(session.Item(IDC_ST_HTTPSPORT), httpsPort);
    if (keystore)
        SetText(session.Item(IDC_ST_KEYSTOREFILE), keystore);
    if (password)
        SetText(session.Item(IDC_ST_KEYSTOREPASSWORD), password);
}

class ConnectorsE2ETest : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(IsProcessRunning(L"KsManager.exe")); }
};

// OK without a change in the connector controls leaves server.xml as it is: not even rewritten.
TEST_F(ConnectorsE2ETest, OkWithoutChangesLeavesServerXmlAndItsTime)
{
    const struct {
        const wchar_t* Fixture;
        const wchar_t* HttpPort;
        bool Https;
        const wchar_t* Keystore;
    } rows[] = {
        {L"tomcat10.1-debian-server-https.xml", L"8080", true, L"conf/localhost-rsa.jks"},
        {L"tomcat9-debian-server-https.xml", L"8080", true, L"conf/localhost-rsa.jks"},
        {L"tomcat10.1-debian-server.xml", L"8080", false, L""},
        {L"tomcat8.0-kestrin-server.xml", L"8081", false, L""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(WideToUtf8(r.Fixture));
        const std::string stock = Fixture(r.Fixture);
        TConnectorInstallation installation(stock, tfCatalinaJar101);
        const FILETIME before = installation.ServerXmlTime();
        TSettingsSession session(installation.Installation());
        ASSERT_TRUE(session.Open());
        EXPECT_EQ(TextOf(session.Item(IDC_ST_WEBSERVERPORT)), r.HttpPort);
        EXPECT_EQ(Ask(session.Item(IDC_ST_HTTPSENABLED), BM_GETCHECK) == BST_CHECKED, r.Https);
        EXPECT_EQ(TextOf(session.Item(IDC_ST_HTTPSPORT)), L"8443");
        EXPECT_EQ(TextOf(session.Item(IDC_ST_KEYSTOREFILE)), r.Keystore);
        ASSERT_TRUE(session.Confirm());
        EXPECT_EQ(installation.ServerXmlBytes(), stock);
        EXPECT_TRUE(SameTime(installation.ServerXmlTime(), before));
    }
}

// Settings that cannot work are refused with the reason, on page 0, and server.xml stays as it was.
TEST_F(ConnectorsE2ETest, RefusesSettingsThatCannotWork)
{
    const struct {
        const char* What;
        const wchar_t* Fixture;
        TTomcatFiles Tomcat;
        const wchar_t* HttpPort;
        std::optional<bool> Https;
        const wchar_t* Keystore;
        std::wstring Message;
    } rows[] = {
        {"HTTPS on with a keystore that does not exist", L"tomcat10.1-debian-server.xml", tfCatalinaJar101, nullptr,
         true, L"conf/missing.jks", L"The keystore file %ROOT%\\tomcat\\conf\\missing.jks does not exist."},
        {"HTTPS on with no keystore named", L"tomcat8.0-kestrin-server.xml", tfReleaseNotes80, nullptr, true, L"",
         L"The keystore file %ROOT%\\tomcat\\ does not exist."},
        {"HTTPS on where the Tomcat version is unknown", L"tomcat10.1-debian-server.xml", tfNone, nullptr, true,
         L"conf/.keystore", L"The Tomcat version of this installation cannot be found"},
        {"the shutdown port as HTTP port", L"tomcat8.0-kestrin-server.xml", tfReleaseNotes80, L"8005", std::nullopt,
         nullptr, L"Port 8005 is Tomcat's shutdown port"},
        {"the AJP port as HTTP port", L"tomcat8.0-kestrin-server.xml", tfReleaseNotes80, L"8009", std::nullopt, nullptr,
         L"Port 8009 is used by Tomcat's AJP connector"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.What);
        const std::string stock = Fixture(r.Fixture);
        TConnectorInstallation installation(stock, r.Tomcat);
        TSettingsSession session(installation.Installation());
        ASSERT_TRUE(session.Open());
        EnterConnector(session, r.HttpPort, r.Https, nullptr, r.Keystore, nullptr);
        PressButton(session.Dialog(), IDC_ST_OKBUTTON);
        std::wstring expected = r.Message;
        if (const size_t at = expected.find(L"%ROOT%"); at != std::wstring::npos)
            expected.replace(at, 6, installation.Installation().Root());
        const std::wstring message = session.TakeMessageBox();
        EXPECT_EQ(message.substr(0, expected.size()), expected) << WideToUtf8(message);
        EXPECT_TRUE(Shown(session.Dialog()));
        EXPECT_TRUE(Shown(session.Item(IDC_ST_WEBSERVERPORT)));
        EXPECT_EQ(installation.ServerXmlBytes(), stock);
        ASSERT_TRUE(session.Cancel());
    }
}

// HTTPS switched on writes the connector the installation's Tomcat accepts, with the keystore.
TEST_F(ConnectorsE2ETest, HttpsOnWritesTheFormOfTheInstallationsTomcat)
{
    const struct {
        const char* What;
        const wchar_t* Fixture;
        TTomcatFiles Tomcat;
        std::vector<std::string> Written;
        std::vector<std::string> NotWritten;
    } rows[] = {
        {"Tomcat 10.1 (catalina.jar): SSLHostConfig with the Certificate",
         L"tomcat10.1-debian-server.xml",
         tfCatalinaJar101,
         {"\n    <Connector port=\"9443\" protocol=\"org.apache.coyote.http11.Http11NioProtocol\" SSLEnabled=\"true\" "
          "scheme=\"https\" secure=\"true\" maxThreads=\"150\">\n      <SSLHostConfig>\n        <Certificate "
          "certificateKeystoreFile=\"conf/.keystore\" certificateKeystorePassword=\"s&amp;cret\" type=\"RSA\"/>\n"
          "      </SSLHostConfig>\n    </Connector>\n"},
         {"keystoreFile=", "sslProtocol", "clientAuth"}},
        {"Tomcat 8.0 (RELEASE-NOTES): the JSSE attributes",
         L"tomcat8.0-kestrin-server.xml",
         tfReleaseNotes80,
         {"\r\n    <Connector port=\"9443\" maxHttpHeaderSize=\"8192\" maxThreads=\"150\" scheme=\"https\" "
          "secure=\"true\" clientAuth=\"false\" keystoreFile=\"conf/.keystore\" keystorePass=\"s&amp;cret\" "
          "sslProtocol=\"TLS\" SSLEnabled=\"true\" sslEnabledProtocols=\"TLSv1,TLSv1.1,TLSv1.2\" "
          "URIEncoding=\"ISO-8859-1\"/>\r\n"},
         {"SSLHostConfig>\r\n    <Connector port=\"9443\""}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.What);
        TConnectorInstallation installation(Fixture(r.Fixture), r.Tomcat);
        TSettingsSession session(installation.Installation());
        ASSERT_TRUE(session.Open());
        EnterConnector(session, nullptr, true, L"9443", L"conf/.keystore", L"s&cret");
        ASSERT_TRUE(session.Confirm());
        const std::string xml = installation.ServerXmlBytes();
        for (const std::string& text : r.Written)
            EXPECT_NE(xml.find(text), std::string::npos) << text << "\n" << xml;
        for (const std::string& text : r.NotWritten)
            EXPECT_EQ(xml.find(text), std::string::npos) << text;

        // Read back as written; switched off again, the file is the stock one.
        ASSERT_TRUE(session.Open());
        EXPECT_EQ(TextOf(session.Item(IDC_ST_HTTPSPORT)), L"9443");
        EXPECT_EQ(TextOf(session.Item(IDC_ST_KEYSTOREFILE)), L"conf/.keystore");
        EnterConnector(session, nullptr, false, nullptr, nullptr, nullptr);
        ASSERT_TRUE(session.Confirm());
        EXPECT_EQ(installation.ServerXmlBytes(), Fixture(r.Fixture));
    }
}

// server.xml holds the keystore's password, so an administrator may have let fewer users read it
// than its folder does. The save writes a new file and renames it over the old one: the old one's
// rules must come along.
TEST_F(ConnectorsE2ETest, ASaveKeepsTheRulesAnAdministratorSetOnServerXml)
{
    TConnectorInstallation installation(Fixture(L"tomcat10.1-debian-server.xml"), tfCatalinaJar101);
    ASSERT_TRUE(SetDacl(installation.ServerXml(), L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;S-1-5-19)"));
    TSettingsSession session(installation.Installation());
    ASSERT_TRUE(session.Open());
    EnterConnector(session, L"8090", std::nullopt, nullptr, nullptr, nullptr);
    ASSERT_TRUE(session.Confirm());
    ASSERT_NE(installation.ServerXmlBytes().find("port=\"8090\""), std::string::npos) << "saved";
    EXPECT_TRUE(HoldsProtectedDacl(installation.ServerXml(), {{L"S-1-5-18", FILE_ALL_ACCESS, 0},
                                                               {L"S-1-5-32-544", FILE_ALL_ACCESS, 0},
                                                               {L"S-1-5-19", FILE_GENERIC_READ, 0}}));
}

// A server.xml that does not parse is said when the dialog opens and again with the save error.
TEST_F(ConnectorsE2ETest, ABrokenServerXmlIsSaidOnOpenAndOnSave)
{
    const std::string broken = "<?xml version=\"1.0\"?>\n<Server port=\"8005\">\n  <Service name=\"Catalina\">\n"
                               "    <Connector port=\"8080\" protocol=\"HTTP/1.1\">\n  </Service>\n</Server>\n";
    TConnectorInstallation installation(broken, tfReleaseNotes80);
    TSettingsSession session(installation.Installation());
    ASSERT_TRUE(session.Open());
    const std::wstring opened = session.TakeMessageBox();
    EXPECT_NE(opened.find(L"could not be read"), std::wstring::npos) << WideToUtf8(opened);
    EXPECT_NE(opened.find(L"not well-formed XML"), std::wstring::npos) << WideToUtf8(opened);
    EXPECT_NE(opened.find(L"on line 5"), std::wstring::npos) << WideToUtf8(opened);
    EXPECT_EQ(TextOf(session.Item(IDC_ST_WEBSERVERPORT)), L"8081");

    EnterConnector(session, L"8090", std::nullopt, nullptr, nullptr, nullptr);
    PressButton(session.Dialog(), IDC_ST_OKBUTTON);
    const std::wstring saved = session.TakeMessageBox();
    EXPECT_EQ(saved.substr(0, 23), L"Error saving settings:\n") << WideToUtf8(saved);
    EXPECT_NE(saved.find(L"on line 5"), std::wstring::npos) << WideToUtf8(saved);
    EXPECT_TRUE(Shown(session.Dialog()));
    EXPECT_EQ(installation.ServerXmlBytes(), broken);
    ASSERT_TRUE(session.Cancel());

    // Once per showing.
    ASSERT_TRUE(session.Open());
    EXPECT_EQ(session.TakeMessageBox(), opened);
    ASSERT_TRUE(session.Cancel());
}

// A port another program listens on is only a warning: No goes back to the field, Yes saves.
TEST_F(ConnectorsE2ETest, APortInUseAsksBeforeItIsSaved)
{
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(listener, INVALID_SOCKET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof(address);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const std::wstring port = std::to_wstring(ntohs(address.sin_port));

    const std::string stock = Fixture(L"tomcat10.1-debian-server.xml");
    TConnectorInstallation installation(stock, tfCatalinaJar101);
    TSettingsSession session(installation.Installation());
    ASSERT_TRUE(session.Open());
    EnterConnector(session, port.c_str(), std::nullopt, nullptr, nullptr, nullptr);
    PressButton(session.Dialog(), IDC_ST_OKBUTTON);
    EXPECT_EQ(session.TakeMessageBox(IDNO),
              L"Another program already listens on port " + port + L". Save this port anyway?");
    EXPECT_TRUE(Shown(session.Dialog()));
    EXPECT_EQ(installation.ServerXmlBytes(), stock);
    PressButton(session.Dialog(), IDC_ST_OKBUTTON);
    session.TakeMessageBox(IDYES);
    EXPECT_TRUE(WaitUntil([&] { return !Shown(session.Dialog()); }));
    EXPECT_NE(installation.ServerXmlBytes().find("<Connector port=\"" + WideToUtf8(port) + "\" protocol=\"HTTP/1.1\""),
              std::string::npos);
    closesocket(listener);
    WSACleanup();
}
} // namespace
