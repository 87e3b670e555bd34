/*
 * Compares the connector settings typed in the dialog with those loaded from server.xml. Ports
 * arrive as text and are read with ReadSettingsInteger, so each comparison is between numbers and
 * has to allow for text that gives none. HTTPS values count only while HTTPS is wanted. The
 * functions change nothing and keep no state, so they can be called in any order.
 */
#include "ConnectorChecks.h"

namespace {
std::optional<TPortConflict> ConflictOf(TSettingsField field, const std::string& text, const TServerXmlInfo& loaded)
{
    const std::optional<int32_t> port = ReadSettingsInteger(text);
    if (!port)
        return std::nullopt;
    // The test for a positive port keeps a typed 0 or -1 from matching a shutdown port that is
    // switched off.
    if (loaded.ShutdownPort > 0 && *port == loaded.ShutdownPort)
        return TPortConflict{field, *port, "res_error_port_shutdown", "Port %d is Tomcat's shutdown port"};
    for (const TOtherConnector& other : loaded.OtherConnectors)
        if (other.Port == *port)
            return other.Ajp
                       ? TPortConflict{field, *port, "res_error_port_ajp", "Port %d is used by Tomcat's AJP connector"}
                       : TPortConflict{field, *port, "res_error_port_connector",
                                       "Port %d is used by another connector of Tomcat"};
    return std::nullopt;
}

// Text that is no number equals no port, so ConnectorsChanged reports it as a change.
bool SamePort(const std::string& text, int32_t port)
{
    const std::optional<int32_t> typed = ReadSettingsInteger(text);
    return typed && *typed == port;
}
} // namespace

std::optional<TPortConflict> FindPortConflict(const TConnectorSettings& wanted, const TServerXmlInfo& loaded)
{
    if (auto conflict = ConflictOf(sfHttpPort, wanted.HttpPort, loaded))
        return conflict;
    if (wanted.HttpsEnabled)
        return ConflictOf(sfHttpsPort, wanted.HttpsPort, loaded);
    return std::nullopt;
}

std::vector<int32_t> PortsToProbe(const TConnectorSettings& wanted, const TJavaPortInfo& loaded)
{
    std::vector<int32_t> ports;
    if (const auto http = ReadSettingsInteger(wanted.HttpPort); http && *http != loaded.HttpPort)
        ports.push_back(*http);
    // With HTTPS off in the loaded file, its port is probed even if it equals the loaded one.
    // Loaded 8080 without HTTPS, wanted 8080 and 8443: only 8443 is returned.
    if (const auto https = ReadSettingsInteger(wanted.HttpsPort);
        wanted.HttpsEnabled && https && (!loaded.HttpsEnabled || *https != loaded.HttpsPort))
        ports.push_back(*https);
    return ports;
}

bool KeystoreNeedsCheck(const TConnectorSettings& wanted, const TServerXmlInfo& loaded)
{
    return wanted.HttpsEnabled && (!loaded.Ports.HttpsEnabled || wanted.KeystoreFile != loaded.KeystoreFile);
}

std::string KeystorePathIn(const std::string& tomcatFolder, const std::string& keystoreFile)
{
    const bool absolute = (!keystoreFile.empty() && (keystoreFile[0] == '\\' || keystoreFile[0] == '/')) ||
                          (keystoreFile.size() >= 2 && keystoreFile[1] == ':');
    // Joined without adding a separator, so "conf/a.jks" relies on the one that ends tomcatFolder.
    return absolute ? keystoreFile : tomcatFolder + keystoreFile;
}

bool ConnectorsChanged(const TConnectorSettings& wanted, const TServerXmlInfo& loaded)
{
    if (!SamePort(wanted.HttpPort, loaded.Ports.HttpPort) || wanted.HttpsEnabled != loaded.Ports.HttpsEnabled)
        return true;
    // Both sides agree on the HTTPS switch here; while it is off, edits to the HTTPS port or
    // keystore don't count.
    return wanted.HttpsEnabled &&
           (!SamePort(wanted.HttpsPort, loaded.Ports.HttpsPort) || wanted.KeystoreFile != loaded.KeystoreFile ||
            wanted.KeystorePassword != loaded.KeystorePassword);
}
