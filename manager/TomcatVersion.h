// Which Tomcat an installation runs, and so which form of HTTPS connector it accepts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct TTomcatVersion {
    int Major = 0;
    int Minor = 0;
    int Patch = 0;
};

// The version in a ServerInfo.properties text: server.number ("10.1.60.0"), else server.info
// ("Apache Tomcat/10.1.60"); empty when neither holds one.
std::optional<TTomcatVersion> TomcatVersionFromServerInfo(std::string_view properties);
// The version inside catalina.jar's bytes (org/apache/catalina/util/ServerInfo.properties);
// empty when the bytes are no zip or the entry is missing or holds no version.
std::optional<TTomcatVersion> TomcatVersionFromJar(const std::string& jarBytes);
// The version of RELEASE-NOTES' line "Apache Tomcat Version 9.0.70"; empty when there is none.
std::optional<TTomcatVersion> TomcatVersionFromReleaseNotes(std::string_view text);
// The version of the Tomcat in `tomcatFolder` (UTF-8, with its trailing separator): lib\catalina.jar
// first, RELEASE-NOTES second; empty when neither names one.
std::optional<TTomcatVersion> DetectTomcatVersion(const std::string& tomcatFolder);

// The form of HTTPS connector a Tomcat accepts. Tomcat 7 and 8.0 take the keystore as connector
// attributes; 8.5 and later want an SSLHostConfig (10.1 refuses the old attributes). A version that
// is unknown or older than 7 gets no connector at all: either form could keep Tomcat from starting.
enum TConnectorForm { cfUnknown, cfTomcat80, cfTomcat85 };
TConnectorForm ConnectorFormFor(const std::optional<TTomcatVersion>& version);
