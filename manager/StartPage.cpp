#include "StartPage.h"

#include "FormatText.h"

#include <cstring>

namespace {
constexpr const char* BuiltInTemplate = "http%s://127.0.0.1:%d/kestrin";

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != prefix[i])
            return false;
    }
    return true;
}

// RFC 3986's unreserved and reserved characters and the percent sign.
bool IsUrlCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr);
}
} // namespace

bool IsWebAddress(std::string_view url)
{
    size_t rest = 0;
    if (StartsWithIgnoringCase(url, "http://"))
        rest = 7;
    else if (StartsWithIgnoringCase(url, "https://"))
        rest = 8;
    else
        return false;
    if (rest == url.size() || std::strchr("/?#@:", url[rest]) != nullptr)
        return false;
    for (const char c : url)
        if (!IsUrlCharacter(c))
            return false;
    return true;
}

std::string StartPageUrl(const TJavaPortInfo& javaPort, const TResourceStrings& strings)
{
    const bool secure = javaPort.HttpsEnabled;
    const auto fill = [&](std::string_view pattern) {
        return FormatText(pattern, {std::string(secure ? "s" : ""), secure ? javaPort.HttpsPort : javaPort.HttpPort});
    };
    const std::string url = fill(strings.GetString("setting_start_page_template", BuiltInTemplate));
    return IsWebAddress(url) ? url : fill(BuiltInTemplate);
}
