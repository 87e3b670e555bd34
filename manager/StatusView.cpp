/*
 * Decides, without touching a window, what the main window, the tray icon and the tray menu show
 * for the two services. DecideStatusView settles the tray hint first and the window's part after
 * it, and returns as soon as the rest does not apply; fields it has not reached keep TStatusView's
 * defaults. For a running service, ReadinessText has the first word in both the hint and the
 * status text. The functions after it map the web service's state to icons and menu entries.
 */
#include "StatusView.h"

#include "FormatText.h"

namespace {
// The numbers Windows uses for service states. Continuing, pausing and paused (5 to 7) have no
// name here and end in the default branches.
constexpr int ssStopped = 1;
constexpr int ssStartPending = 2;
constexpr int ssStopPending = 3;
constexpr int ssRunning = 4;

// The switches count as well as the numbers: turning HTTPS off is a difference even when its port
// stays the same.
bool SamePorts(const TJavaPortInfo& a, const TJavaPortInfo& b)
{
    return a.HttpEnabled == b.HttpEnabled && a.HttpPort == b.HttpPort && a.HttpsEnabled == b.HttpsEnabled &&
           a.HttpsPort == b.HttpsPort;
}

// The running web service's ports from server.xml; ports it does not use yet are marked as such.
std::string WebServicePortText(const TStatusInput& input, const TResourceStrings& strings)
{
    // Names the ports of the file, not those in use: with the service on 8080 and 8081 in
    // server.xml, it says 8081 and the mark is added below.
    const std::string text = GetRunningOnPortText(input.JavaPort, strings);
    // When the service's own ports are not known there is nothing to compare, so the text stays
    // unmarked.
    if (!input.ServiceJavaPort || SamePorts(*input.ServiceJavaPort, input.JavaPort))
        return text;
    return FormatText(strings.GetString("res_ports_after_restart", "%s (after restart)"), {text});
}

// A running service's text while it does not answer yet or any more; empty when it answers.
std::string ReadinessText(const TReadinessState& readiness, const std::string& listText,
                          const TResourceStrings& strings)
{
    if (readiness.State == rdStarting)
        return FormatText(strings.GetString("res_svc_ready_starting", "%s: starting\u2026"), {listText});
    if (readiness.State == rdNotAnswering)
        return FormatText(
            strings.GetString("res_svc_not_answering", "%s is running, but not answering on port %d"),
            {listText, int32_t{readiness.SilentPort}});
    // Empty tells the callers to use their ordinary text for a running service.
    return {};
}

std::string ServiceStatusText(int index, int state, const std::string& listText, const TStatusInput& input,
                              const TResourceStrings& strings)
{
    const auto say = [&](const char* key, const char* text) {
        return FormatText(strings.GetString(key, text), {listText});
    };
    switch (state) {
    case ssStopped:
        return say("res_svc_stopped", "%s is stopped");
    case ssStartPending:
        return say("res_svc_start_pending", "%s is starting");
    case ssStopPending:
        return say("res_svc_stop_pending", "%s is stopping");
    case ssRunning:
        // Asked before the ordinary text, so that a service that is still starting up or silent is
        // not presented as simply running.
        if (std::string text = ReadinessText(input.Readiness[static_cast<size_t>(index)], listText, strings);
            !text.empty())
            return text;
        // Only the web service, index 0, has port information in the input.
        return index == 0 ? WebServicePortText(input, strings) : say("res_svc_running", "%s is running");
    case ssNotInstalled:
        return say("res_svc_not_installed", "%s is not installed");
    default:
        // Pausing, paused and continuing leave the status text empty.
        return {};
    }
}
} // namespace

std::string GetRunningOnPortText(const TJavaPortInfo& javaPort, const TResourceStrings& strings)
{
    if (javaPort.HttpsEnabled)
        return FormatText(
            strings.GetString("res_running_on_port_secure", "Brindle Post is running on ports: %d (HTTP), %d (HTTPS)"),
            {javaPort.HttpPort, javaPort.HttpsPort});
    return FormatText(strings.GetString("res_running_on_port", "Kestrin Web service is running on %d port (HTTP)"),
                      {javaPort.HttpPort});
}

TStatusView DecideStatusView(const TStatusInput& input, const TResourceStrings& strings)
{
    TStatusView view;
    if (!input.Checked) {
        // Grey balls, an empty status and the commands disabled until the first check answers.
        view.UpdateWindow = input.WindowVisible;
        return view;
    }
    const int web = input.States[0];
    // The default previous state, -2, equals no real state, so a first check always sets a hint. A
    // restart or a readiness change can leave the state at running both times, hence the separate
    // flags.
    if (web != input.PreviousStates[0] || input.WebServiceRestarted || input.WebReadinessChanged) {
        // For a running service that answers, the hint prefers the ports it started with, while
        // the status text names those in server.xml.
        const std::string notReady = ReadinessText(input.Readiness[0], input.ListTexts[0], strings);
        if (web == ssRunning && !notReady.empty())
            view.TrayHint = notReady;
        else if (web == ssRunning)
            view.TrayHint = GetRunningOnPortText(input.ServiceJavaPort.value_or(input.JavaPort), strings);
        else if (web == ssNotInstalled)
            view.TrayHint = strings.GetString("res_web_service_not_installed", "Kestrin Web Service is not installed");
        else
            view.TrayHint = strings.GetString("res_web_service_not_work", "Kestrin Web Service is not running");
    }
    // Must come after the hint, which is also decided for a hidden window.
    if (!input.WindowVisible)
        return view;
    view.UpdateWindow = true;
    for (int i = 0; i < ServiceCount; ++i)
        view.BallIndexes[i] = input.States[i] == ssStopped ? 0 : input.States[i] == ssRunning ? 1 : -1;

    // Without a selection there is no service to describe: an empty status and nothing to press.
    const int selected = input.Selected;
    // Also guards the array accesses below, which use the selection as an index.
    if (selected < 0 || selected >= ServiceCount)
        return view;
    const int state = input.States[selected];
    view.StatusText = ServiceStatusText(selected, state, input.ListTexts[selected], input, strings);
    if (state == ssNotInstalled) {
        view.ShowControls = false;
        view.NoServiceText = FormatText(strings.GetString("res_service_notinstalled", "Service %s is not installed"),
                                        {std::string(ServiceNames[selected])});
        view.InstallButtonVisible = input.InstallFileExists[selected];
    } else {
        // In the pending and paused states none of the three buttons is enabled.
        view.StartEnabled = state == ssStopped;
        view.StopEnabled = state == ssRunning;
        view.RestartEnabled = view.StopEnabled;
    }
    return view;
}

// With last id 100, a running service with id 100 or 0 gives false and one with id 200 gives true.
// If the last id was 0, any known id counts as another process.
bool ServiceTakesServerXmlPorts(int webState, unsigned long processId, unsigned long lastProcessId)
{
    // A process that could not be asked for (0) is no sign of a restart: the query can fail for a moment.
    return webState != ssRunning || (processId != 0 && processId != lastProcessId);
}

// A pending start already counts as running, here and in StateTrayImage, so the icon does not fall
// back to stopped while the service comes up.
TTrayImage CheckingTrayImage(int previousWebState)
{
    return previousWebState == ssRunning || previousWebState == ssStartPending ? tiCheckingRunning : tiCheckingStopped;
}

TTrayImage StateTrayImage(int webState)
{
    return webState == ssRunning || webState == ssStartPending ? tiRunning : tiStopped;
}

TTrayMenuEnabling DecideTrayMenu(int webState)
{
    // Filled by position, so the values must keep the order Start, Stop, Restart of the struct.
    // Pending, paused and not installed disable all three.
    return {webState == ssStopped, webState == ssRunning, webState == ssRunning};
}
