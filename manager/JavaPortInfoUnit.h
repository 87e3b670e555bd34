// The web server's connector ports as Tomcat's server.xml declares them.
#pragma once

#include <cstdint>
#include <string>

// The plain and secure connector of the web server, with the values used when none is found.
struct TJavaPortInfo {
    bool HttpEnabled = true;
    int32_t HttpPort = 8081;
    bool HttpsEnabled = false;
    int32_t HttpsPort = 8443;
};

// Reads the connectors of the document element's first "Service" in the server.xml at
// `serverXmlPath` (UTF-8): per kind the last non-AJP connector wins. Never fails: a missing or
// malformed file, a missing Service or an unreadable port ends the reading with what was found.
TJavaPortInfo ReadJavaPortFrom(const std::string& serverXmlPath);
