/*
 * Turns a list of service statuses into text, JSON and an exit code. ServiceReady is the one
 * judgement of health: StatusExitCode asks it of the services in turn, and StatusJson takes its
 * "ok" from StatusExitCode, so both agree for the same list. One table of state words serves both
 * outputs, through StateText for the translated word and EnglishState for the fixed one.
 */
#include "StatusReport.h"

#include "CommandLine.h"
#include "FormatText.h"

#include <cstdio>

namespace {
struct TStateWord {
    int State;
    const char* Key;
    const char* English;
};
// Searched by the State value, not by position, so the order of entries does not matter. A number
// without an entry, such as 0, counts as unknown.
constexpr TStateWord StateWords[] = {
    {-1, "res_state_not_installed", "not installed"}, {1, "res_state_stopped", "stopped"},
    {2, "res_state_starting", "starting"},            {3, "res_state_stopping", "stopping"},
    {4, "res_state_running", "running"},              {5, "res_state_continuing", "continuing"},
    {6, "res_state_pausing", "pausing"},              {7, "res_state_paused", "paused"},
};

const TStateWord* WordOf(int state)
{
    for (const TStateWord& word : StateWords)
        if (word.State == state)
            return &word;
    // Both callers must handle this null with a wording of their own.
    return nullptr;
}

std::string EnglishState(int state)
{
    const TStateWord* word = WordOf(state);
    return word ? word->English : "unknown";
}
} // namespace

bool ServiceReady(const TServiceStatus& service)
{
    // A service whose port is not known cannot be seen to answer.
    bool asked = false;
    // A port that was not probed neither fails the service nor speaks for it: one answering and
    // one unprobed port make it ready, unprobed ports alone do not.
    for (const TPortStatus& port : service.Ports) {
        if (port.Probed && !port.Answered)
            return false;
        asked = asked || port.Probed;
    }
    return service.State == 4 && asked;
}

std::string StateText(int state, const TResourceStrings& strings)
{
    const TStateWord* word = WordOf(state);
    if (!word)
        return FormatText(strings.GetString("res_state_unknown", "in state %d"), {static_cast<int32_t>(state)});
    return strings.GetString(word->Key, word->English);
}

std::string StatusText(const std::vector<TServiceStatus>& services, const TResourceStrings& strings)
{
    std::string text;
    for (const TServiceStatus& service : services) {
        text += service.Name + ": " + StateText(service.State, strings);
        for (const TPortStatus& port : service.Ports) {
            text += "\r\n  " + port.Role + " " + std::to_string(port.Port) + ": ";
            if (!port.Probed)
                text += strings.GetString("res_port_not_probed", "not probed");
            else if (port.Answered)
                text += strings.GetString("res_port_answering", "answering");
            else
                text += strings.GetString("res_port_not_answering", "not answering: ") + port.Problem;
        }
        // Explains why a service shown as running still makes the exit code a failure: without a
        // port asked it is never ready.
        if (service.State == 4 && service.Ports.empty())
            text += "\r\n  " + strings.GetString("res_port_none_known", "no port known to ask");
        text += "\r\n";
    }
    return text;
}

std::string JsonString(const std::string& text)
{
    std::string json = "\"";
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative, fall under 0x20 and be
        // escaped by mistake.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
            json += escaped;
        } else {
            // Bytes from 0x80 up pass unchanged, so the result is valid UTF-8 only when the text
            // is.
            json += c;
        }
    }
    return json + "\"";
}

std::string StatusJson(const std::vector<TServiceStatus>& services)
{
    auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
    // An empty list gives "ok":false with an empty services array.
    std::string json = "{\"ok\":" + flag(StatusExitCode(services) == ecSuccess) + ",\"services\":[";
    for (size_t i = 0; i < services.size(); ++i) {
        const TServiceStatus& service = services[i];
        // The separator goes before every element but the first, so no comma trails. The
        // std::string is needed because two character pointers cannot be added.
        json += (i ? "," : "") + std::string("{\"name\":") + JsonString(service.Name) +
                ",\"role\":" + JsonString(service.Role) + ",\"state\":" + JsonString(EnglishState(service.State)) +
                ",\"stateCode\":" + std::to_string(service.State) + ",\"ready\":" + flag(ServiceReady(service)) +
                ",\"ports\":[";
        for (size_t p = 0; p < service.Ports.size(); ++p) {
            const TPortStatus& port = service.Ports[p];
            json += (p ? "," : "") + std::string("{\"role\":") + JsonString(port.Role) +
                    ",\"port\":" + std::to_string(port.Port) + ",\"probed\":" + flag(port.Probed) +
                    ",\"answering\":" + flag(port.Probed && port.Answered);
            // The key appears only for a port that was asked and stayed silent; a reader must not
            // expect it elsewhere.
            if (port.Probed && !port.Answered)
                json += ",\"problem\":" + JsonString(port.Problem);
            json += "}";
        }
        json += "]}";
    }
    return json + "]}\r\n";
}

int StatusExitCode(const std::vector<TServiceStatus>& services)
{
    // Without this an empty list would fall through the loop and count as success.
    if (services.empty())
        return ecFailure;
    for (const TServiceStatus& service : services)
        if (!ServiceReady(service))
            return ecFailure;
    return ecSuccess;
}
