/*
 * Locates the connectors and keystore settings in a parsed server configuration, and also reads a
 * file's bytes and words a parse failure. FindService gives the node that both connector finders
 * search, and the HTTPS connector goes on to KeystorePlaceOf. A miss travels as an empty pugixml
 * node, on which further lookups give empty results, so chained calls need no check in between.
 * Nodes are handles into the document, which must outlive them.
 */
#include "ServerXml.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace serverxml {
namespace {
// Both texts must hold at least `n` bytes, so callers check the length first.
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

// A missing attribute reads as "", whose length already makes it false; "TRUE" counts, "yes" does
// not.
bool ReadsTrue(pugi::xml_attribute attribute)
{
    const char* value = attribute.value();
    return std::strlen(value) == 4 && EqualsIgnoreAsciiCase(value, "true", 4);
}

// Looks at direct children only, in document order; an empty node means none fits.
template <typename Fits> pugi::xml_node FirstConnector(pugi::xml_node service, Fits fits)
{
    for (pugi::xml_node node : service.children())
        if (IsConnector(node) && !IsAjp(node) && fits(node))
            return node;
    return {};
}
} // namespace

// An empty file gives an empty string; only a failure gives nullopt.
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

// Either attribute is enough. The HTTP finder takes the exact opposite, so no connector can be
// found as both.
bool IsSecure(pugi::xml_node connector)
{
    return ReadsTrue(connector.attribute("SSLEnabled")) || ReadsTrue(connector.attribute("secure"));
}

pugi::xml_node FindHttpConnector(pugi::xml_node service)
{
    return FirstConnector(service, [](pugi::xml_node c) { return !IsSecure(c); });
}

pugi::xml_node FindHttpsConnector(pugi::xml_node service)
{
    return FirstConnector(service, [](pugi::xml_node c) { return IsSecure(c); });
}

// The nested Certificate element wins; otherwise the attributes belong on the connector itself,
// whether or not it has them yet.
TKeystorePlace KeystorePlaceOf(pugi::xml_node httpsConnector)
{
    if (const pugi::xml_node certificate = httpsConnector.child("SSLHostConfig").child("Certificate"))
        return {certificate, "certificateKeystoreFile", "certificateKeystorePassword"};
    return {httpsConnector, "keystoreFile", "keystorePass"};
}

std::string ParseProblem(const pugi::xml_parse_result& result, std::string_view text)
{
    const size_t offset = std::min(static_cast<size_t>(std::max<ptrdiff_t>(result.offset, 0)), text.size());
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(offset), '\n');
    return std::string("not well-formed XML: ") + result.description() + " on line " + std::to_string(line);
}
} // namespace serverxml
