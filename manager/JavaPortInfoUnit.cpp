#include "JavaPortInfoUnit.h"

#include "ServerXml.h"

#include <charconv>
#include <cstring>
#include <optional>

namespace {
// A port as Tomcat writes it: optionally signed decimal digits that fit 32 bits, nothing else.
std::optional<int32_t> ReadPort(pugi::xml_node element)
{
    const char* text = element.attribute("port").value();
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

TServerXmlInfo ReadServerXmlInfo(const std::string& serverXmlPath)
{
    TServerXmlInfo info;
    const std::optional<std::string> bytes = serverxml::ReadFileBytes(serverXmlPath);
    if (!bytes) {
        info.Problem = "cannot read " + serverXmlPath;
        return info;
    }
    pugi::xml_document doc;
    if (const pugi::xml_parse_result parsed = doc.load_buffer(bytes->data(), bytes->size()); !parsed) {
        info.Problem = serverXmlPath + " is " + serverxml::ParseProblem(parsed, *bytes);
        return info;
    }
    const pugi::xml_node service = serverxml::FindService(doc);
    if (!service) {
        info.Problem = serverXmlPath + " has no Service element";
        return info;
    }
    const pugi::xml_node http = serverxml::FindHttpConnector(service);
    const pugi::xml_node https = serverxml::FindHttpsConnector(service);
    if (http)
        info.Ports.HttpPort = ReadPort(http).value_or(info.Ports.HttpPort);
    if (https) {
        info.Ports.HttpsEnabled = true;
        info.Ports.HttpsPort = ReadPort(https).value_or(info.Ports.HttpsPort);
        const serverxml::TKeystorePlace keystore = serverxml::KeystorePlaceOf(https);
        info.KeystoreFile = keystore.Element.attribute(keystore.FileAttribute).value();
        info.KeystorePassword = keystore.Element.attribute(keystore.PasswordAttribute).value();
    }
    for (const pugi::xml_node each : doc.document_element().children("Service"))
        for (const pugi::xml_node node : each.children())
            if (serverxml::IsConnector(node) && node != http && node != https)
                if (const std::optional<int32_t> port = ReadPort(node))
                    info.OtherConnectors.push_back({*port, serverxml::IsAjp(node)});
    info.ShutdownPort = ReadPort(doc.document_element()).value_or(-1);
    return info;
}

TJavaPortInfo ReadJavaPortFrom(const std::string& serverXmlPath)
{
    return ReadServerXmlInfo(serverXmlPath).Ports;
}
