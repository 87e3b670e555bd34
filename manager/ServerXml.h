// How the Server Manager recognises Tomcat's connectors in server.xml; shared by
// the reading of the ports and the edit that saves them, so both see the same connectors.
#pragma once

#include <pugixml.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace serverxml {
// The whole file (UTF-8 path); empty when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);
// The document element's first child element named "Service"; null when there is none.
pugi::xml_node FindService(const pugi::xml_document& doc);
// A "Connector" element (exact case).
bool IsConnector(pugi::xml_node node);
// A connector whose protocol begins with "ajp/" in any letter case.
bool IsAjp(pugi::xml_node connector);
// A connector that serves TLS: SSLEnabled or secure reads as true ("true" in any letter case, as
// Tomcat reads it), whatever its protocol.
bool IsSecure(pugi::xml_node connector);
// The HTTP connector: the Service's first connector that is neither AJP nor secure; null when none.
pugi::xml_node FindHttpConnector(pugi::xml_node service);
// The HTTPS connector: the Service's first secure connector that is not AJP; null when none.
pugi::xml_node FindHttpsConnector(pugi::xml_node service);

// Where a secure connector keeps its keystore: the first SSLHostConfig's first Certificate when it
// has one (Tomcat 8.5 and later), else the connector's own attributes (Tomcat 8.0).
struct TKeystorePlace {
    pugi::xml_node Element;
    const char* FileAttribute;
    const char* PasswordAttribute;
};
TKeystorePlace KeystorePlaceOf(pugi::xml_node httpsConnector);

// Why a text did not parse, with the line (counted in `text`, the bytes the parser read) the
// parser stopped on.
std::string ParseProblem(const pugi::xml_parse_result& result, std::string_view text);
} // namespace serverxml
