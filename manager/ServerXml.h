// How the Server Manager recognises Tomcat's connectors in server.xml; shared by
// the reading of the ports and the edit that saves them.
#pragma once

#include <pugixml.hpp>

#include <optional>
#include <string>

namespace serverxml {
// The whole file (UTF-8 path); empty when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::string& path);
// The document element's first child element named "Service"; null when there is none.
pugi::xml_node FindService(const pugi::xml_document& doc);
// A "Connector" element (exact case).
bool IsConnector(pugi::xml_node node);
// A connector whose protocol begins with "ajp/" in any letter case.
bool IsAjp(pugi::xml_node connector);
// The secure attribute reads as true: "true" in any letter case, as Tomcat reads it.
bool IsSecure(pugi::xml_node connector);
} // namespace serverxml
