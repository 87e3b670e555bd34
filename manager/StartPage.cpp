#include "StartPage.h"

#include "FormatText.h"

std::string StartPageUrl(const TJavaPortInfo& javaPort, const TResourceStrings& strings)
{
    const bool secure = javaPort.HttpsEnabled;
    return FormatText(strings.GetString("setting_start_page_template", "http%s://127.0.0.1:%d/kestrin"),
                      {std::string(secure ? "s" : ""), secure ? javaPort.HttpsPort : javaPort.HttpPort});
}
