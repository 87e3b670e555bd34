#include "ServerXml.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace serverxml {
namespace {
bool EqualsIgnoreAsciiCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y))
            return false;
    }
    return true;
}
} // namespace

std::optional<std::string> ReadFileBytes(const std::string& path)
{
    try {
        std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
        if (!file)
            return std::nullopt;
        std::string bytes(std::istreambuf_iterator<char>(file), {});
        if (file.bad())
            return std::nullopt;
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

pugi::xml_node FindService(const pugi::xml_document& doc)
{
    return doc.document_element().child("Service");
}

bool IsConnector(pugi::xml_node node)
{
    return node.type() == pugi::node_element && std::strcmp(node.name(), "Connector") == 0;
}

bool IsAjp(pugi::xml_node connector)
{
    const char* protocol = connector.attribute("protocol").value();
    return std::strlen(protocol) >= 4 && EqualsIgnoreAsciiCase(protocol, "ajp/", 4);
}

bool IsSecure(pugi::xml_node connector)
{
    const char* secure = connector.attribute("secure").value();
    return std::strlen(secure) == 4 && EqualsIgnoreAsciiCase(secure, "true", 4);
}
} // namespace serverxml
