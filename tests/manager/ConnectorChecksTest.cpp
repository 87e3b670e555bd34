/*
 * Compares connector settings as typed with those loaded from server.xml and checks what is
 * concluded from the difference: whether a port collides, which ports need a probe, whether the
 * keystore must be checked, where it lies and whether the file needs a change at all. Loaded() and
 * Wanted() build the two sides with matching defaults, so a row shows just the values it changes.
 * Ports are text on the typed side and numbers on the loaded side, and the comparisons go by
 * number.
 */
#include "ConnectorChecks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// A Tomcat 8.0 layout as loaded: HTTP 8080, HTTPS 8443 with conf/.keystore, shutdown 8005, AJP 8009
// and a second plain connector on 8090.
TServerXmlInfo Loaded(bool httpsEnabled = true)
{
    TServerXmlInfo info;
    // The HTTPS port stays 8443 even when HTTPS is off. That lets a test switch HTTPS on at its
    // old port, which the loaded settings name but Tomcat does not hold.
    info.Ports = {true, 8080, httpsEnabled, 8443};
    info.KeystoreFile = httpsEnabled ? "conf/.keystore" : "";
    info.KeystorePassword = httpsEnabled ? "changeit" : "";
    // The second value marks an AJP connector and selects the message: 8009 is refused as the AJP
    // port, 8090 as another connector's port.
    info.OtherConnectors = {{8009, true}, {8090, false}};
    info.ShutdownPort = 8005;
    return info;
}

TConnectorSettings Wanted(const char* http, bool https, const char* httpsPort, const char* keystore = "conf/.keystore",
                          const char* password = "changeit")
{
    // The keystore and password defaults equal those of Loaded() with HTTPS on, so they count as
    // unchanged unless a test passes others.
    return {http, https, httpsPort, keystore, password, cfTomcat80};
}

TEST(PortConflictTest, RefusesPortsTomcatUsesForSomethingElse)
{
    // Field matters only in rows with a Key; accepted rows fill it with sfHttpPort as a filler.
    const struct {
        const char* What;
        TConnectorSettings Wanted;
        TServerXmlInfo Loaded;
        const char* Key; // nullptr: accepted
        TSettingsField Field;
    } rows[] = {
        {"free ports", Wanted("8081", true, "8444"), Loaded(), nullptr, sfHttpPort},
        {"HTTP on the shutdown port", Wanted("8005", true, "8443"), Loaded(), "res_error_port_shutdown", sfHttpPort},
        {"HTTPS on the shutdown port", Wanted("8080", true, "8005"), Loaded(), "res_error_port_shutdown", sfHttpsPort},
        {"HTTP on the AJP port", Wanted("8009", false, ""), Loaded(), "res_error_port_ajp", sfHttpPort},
        {"HTTPS on another plain connector", Wanted("8080", true, "8090"), Loaded(), "res_error_port_connector",
         sfHttpsPort},
        {"HTTPS off: its port is not checked", Wanted("8080", false, "8009"), Loaded(), nullptr, sfHttpPort},
        {"HTTP checked before HTTPS", Wanted("8009", true, "8005"), Loaded(), "res_error_port_ajp", sfHttpPort},
        {"the HTTP and HTTPS connectors' own ports are free to swap", Wanted("8443", true, "8080"), Loaded(), nullptr,
         sfHttpPort},
        {"no shutdown port (-1) is no conflict", Wanted("8080", true, "8443"),
         [] {
             // Changes a copy inside the initializer, so the other rows keep shutdown port 8005.
             auto i = Loaded();
             i.ShutdownPort = -1;
             return i;
         }(),
         nullptr, sfHttpPort},
        {"a port that is no number is left to the field checks", Wanted("80x", true, "8443"), Loaded(), nullptr,
         sfHttpPort},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.What);
        const std::optional<TPortConflict> conflict = FindPortConflict(r.Wanted, r.Loaded);
        if (!r.Key) {
            EXPECT_FALSE(conflict);
            continue;
        }
        // Stops here when no conflict was found, because the lines below dereference it.
        ASSERT_TRUE(conflict);
        EXPECT_STREQ(conflict->TextKey, r.Key);
        EXPECT_EQ(conflict->Field, r.Field);
        // The reported port must be the one typed into the blamed field. The conflicting rows have
        // no leading zeros, so comparing the digits as text works.
        EXPECT_EQ(std::to_string(conflict->Port), r.Field == sfHttpPort ? r.Wanted.HttpPort : r.Wanted.HttpsPort);
        // The default text needs the %d placeholder for the port number.
        EXPECT_NE(std::strstr(conflict->DefaultText, "Port %d"), nullptr);
    }
}

TEST(PortsToProbeTest, OnlyPortsTheRunningTomcatDoesNotHold)
{
    // Expected lists the HTTP port before the HTTPS port, and the vectors are compared in that
    // order. "08080" equals the loaded 8080 as a number, so it needs no probe; a probe would find
    // the running Tomcat's own port taken.
    const struct {
        const char* What;
        TConnectorSettings Wanted;
        bool LoadedHttps;
        std::vector<int32_t> Expected;
    } rows[] = {
        {"nothing changed", Wanted("8080", true, "8443"), true, {}},
        {"HTTP changed", Wanted("8081", true, "8443"), true, {8081}},
        {"both changed", Wanted("8081", true, "9443"), true, {8081, 9443}},
        {"HTTPS switched on on its old port", Wanted("8080", true, "8443"), false, {8443}},
        {"HTTPS off: its port is not probed", Wanted("8080", false, "9443"), true, {}},
        {"the loaded port typed with a leading zero is the same port", Wanted("08080", false, ""), false, {}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(PortsToProbe(r.Wanted, Loaded(r.LoadedHttps).Ports), r.Expected) << r.What;
}

TEST(KeystoreCheckTest, NeededWhenHttpsIsSwitchedOnOrItsKeystoreChanges)
{
    // HTTPS was off when loaded, so its keystore is checked even though nothing else differs.
    EXPECT_TRUE(KeystoreNeedsCheck(Wanted("8080", true, "8443"), Loaded(false)));
    EXPECT_TRUE(KeystoreNeedsCheck(Wanted("8080", true, "8443", "conf/other.jks"), Loaded()));
    // A new port and a new password alone do not call for the check; the keystore file name is
    // what counts.
    EXPECT_FALSE(KeystoreNeedsCheck(Wanted("8080", true, "9443", "conf/.keystore", "secret"), Loaded()));
    // With HTTPS off, even a changed keystore name is ignored.
    EXPECT_FALSE(KeystoreNeedsCheck(Wanted("8080", false, "8443", "missing"), Loaded()));
}

TEST(KeystoreCheckTest, RelativePathsAreTakenFromTomcatsBaseFolder)
{
    // The base ends with a backslash, so a relative path is simply appended. Neither ".." nor "./"
    // is resolved. A drive letter, a leading double backslash or a leading slash marks a path that
    // is returned unchanged.
    const std::string base = "C:\\Kestrin\\manager\\..\\tomcat\\";
    EXPECT_EQ(KeystorePathIn(base, "conf/.keystore"), base + "conf/.keystore");
    EXPECT_EQ(KeystorePathIn(base, "./.keystore"), base + "./.keystore");
    EXPECT_EQ(KeystorePathIn(base, "D:\\certs\\k.jks"), "D:\\certs\\k.jks");
    EXPECT_EQ(KeystorePathIn(base, "\\\\server\\certs\\k.jks"), "\\\\server\\certs\\k.jks");
    EXPECT_EQ(KeystorePathIn(base, "/certs/k.jks"), "/certs/k.jks");
}

TEST(ConnectorsChangedTest, OnlyWhatTheControlsChangeTouchesTheFile)
{
    // With HTTPS off on both sides the port, keystore and password fields are ignored, so "1", "x"
    // and "y" change nothing. "08080" is the loaded 8080 written otherwise and does not count as a
    // change.
    const struct {
        const char* What;
        TConnectorSettings Wanted;
        bool LoadedHttps;
        bool Changed;
    } rows[] = {
        {"as loaded, HTTPS on", Wanted("8080", true, "8443"), true, false},
        {"as loaded, HTTPS off (its fields ignored)", Wanted("8080", false, "1", "x", "y"), false, false},
        {"the same number written otherwise", Wanted("08080", true, "8443"), true, false},
        {"HTTP port", Wanted("8081", true, "8443"), true, true},
        {"HTTPS port", Wanted("8080", true, "9443"), true, true},
        {"HTTPS switched off", Wanted("8080", false, "8443"), true, true},
        {"HTTPS switched on", Wanted("8080", true, "8443", "", ""), false, true},
        {"keystore file", Wanted("8080", true, "8443", "conf/new.jks"), true, true},
        {"keystore password", Wanted("8080", true, "8443", "conf/.keystore", "secret"), true, true},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ConnectorsChanged(r.Wanted, Loaded(r.LoadedHttps)), r.Changed) << r.What;
}
} // namespace
