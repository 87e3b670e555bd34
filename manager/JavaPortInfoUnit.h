// The web server's connector ports as Tomcat's server.xml declares them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The plain and secure connector of the web server, with the values used when none is found.
struct TJavaPortInfo {
    bool HttpEnabled = true;
    int32_t HttpPort = 8081;
    bool HttpsEnabled = false;
    int32_t HttpsPort = 8443;
};

// A connector other than the HTTP and HTTPS ones, which keeps its port whatever the settings say.
struct TOtherConnector {
    int32_t Port;
    bool Ajp;
};

// What the settings need from server.xml.
struct TServerXmlInfo {
    TJavaPortInfo Ports;
    // Why the file could not be read (missing, not well-formed with its line, no Service); empty
    // when it was read.
    std::string Problem;
    // The HTTPS connector's keystore file and password where Tomcat reads them; empty when unset.
    std::string KeystoreFile;
    std::string KeystorePassword;
    // Every other connector of every Service, AJP included, that has a readable port.
    std::vector<TOtherConnector> OtherConnectors;
    // The Server's shutdown port; -1 when it has none or it cannot be read.
    int32_t ShutdownPort = -1;
};

// Reads server.xml at `serverXmlPath` (UTF-8) with the connector model of ServerXml: the first
// HTTP and the first HTTPS connector of the first Service. A port that does not read as a number
// leaves that field at its default. Never fails: what cannot be read keeps its default and
// `Problem` says why.
TServerXmlInfo ReadServerXmlInfo(const std::string& serverXmlPath);

// The ports alone, as ReadServerXmlInfo reads them.
TJavaPortInfo ReadJavaPortFrom(const std::string& serverXmlPath);
