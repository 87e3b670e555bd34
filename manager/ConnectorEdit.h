// Saving the web server's ports into Tomcat's server.xml. The edit is made on
// the file's own bytes, so everything else — formatting, line ends, comments,
// quoting, encoding — stays exactly as the administrator left it.
#pragma once

#include "TomcatVersion.h"

#include <stdexcept>
#include <string>
#include <string_view>

// A save that could not be made; the file is left as it was.
class TConnectorEditError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the save asks of server.xml.
struct TConnectorSettings {
    // Port texts, written as given.
    std::string HttpPort;
    bool HttpsEnabled = false;
    std::string HttpsPort;
    // The HTTPS connector's keystore; written only while HTTPS is enabled, and an empty value is not
    // added where the file has none (Tomcat then uses its own default).
    std::string KeystoreFile;
    std::string KeystorePassword;
    // The form of a connector that has to be added.
    TConnectorForm Form = cfUnknown;
};

// The connector edit on a whole server.xml text, with the connectors ServerXml recognises: the HTTP
// connector gets the HTTP port; with HTTPS enabled the HTTPS connector gets the HTTPS port and the
// keystore where it keeps it (one in `Form` is inserted after the Service's first child when there is
// none); with HTTPS disabled the HTTPS connector is removed with everything inside it. Only the
// bytes that change are touched: settings the file already holds give it back byte for byte.
// Throws TConnectorEditError when the text does not parse, has no Service, is in an encoding that
// cannot be written back, or needs a connector of an unknown form.
std::string UpdateConnectorsText(std::string_view serverXml, const TConnectorSettings& settings);

// The same edit on the file at `serverXmlPath` (UTF-8). The new text goes to a temporary file in
// the same folder that then replaces the old one, so a failed save leaves the file untouched; an
// edit that changes nothing does not write at all.
// Throws TConnectorEditError on any failure (missing file, parse error, write or replace failure).
void UpdateConnectors(const std::string& serverXmlPath, const TConnectorSettings& settings);
