#include "JavaPortInfoUnit.h"

#include "ServerXml.h"

#include <charconv>
#include <cstring>
#include <optional>

namespace {
// A port as Tomcat writes it: optionally signed decimal digits that fit 32 bits, nothing else.
std::optional<int32_t> ReadPort(pugi::xml_node connector)
{
    const char* text = connector.attribute("port").value();
    const char* end = text + std::strlen(text);
    if (*text == '+' && text[1] != '-')
        ++text;
    int32_t port = 0;
    const auto [stop, error] = std::from_chars(text, end, port);
    if (text == end || error != std::errc() || stop != end)
        return std::nullopt;
    return port;
}
} // namespace

TJavaPortInfo ReadJavaPortFrom(const std::string& serverXmlPath)
{
    TJavaPortInfo info;
    const std::optional<std::string> bytes = serverxml::ReadFileBytes(serverXmlPath);
    if (!bytes)
        return info;
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes->data(), bytes->size()))
        return info;
    for (pugi::xml_node node : serverxml::FindService(doc).children()) {
        if (!serverxml::IsConnector(node) || serverxml::IsAjp(node))
            continue;
        const bool secure = serverxml::IsSecure(node);
        (secure ? info.HttpsEnabled : info.HttpEnabled) = true;
        const std::optional<int32_t> port = ReadPort(node);
        if (!port)
            break;
        (secure ? info.HttpsPort : info.HttpPort) = *port;
    }
    return info;
}
