// What the main window and the tray icon show for the two services: plain
// decisions over the service states, applied by the window on its own thread.
#pragma once

#include "JavaPortInfoUnit.h"
#include "ResourceStrings.h"
#include "ServiceReadiness.h"

#include <array>
#include <optional>
#include <string>

// Index 0 the web service, index 1 the database service: the list's order.
constexpr int ServiceCount = 2;
// The Windows service names.
constexpr std::array<const char*, ServiceCount> ServiceNames = {"Tomcat8", "pgsql"};
// Files, relative to the program's folder, whose presence offers the install button.
constexpr std::array<const char*, ServiceCount> ServiceInstallFiles = {"..\\bin\\install_tomcat_service.bat",
                                                                       "..\\pgsql\\bin\\psql.exe"};
// State of a service that is not installed; the Windows states are 1 (stopped) to 7 (paused).
constexpr int ssNotInstalled = -1;

// Tray icon images.
enum TTrayImage { tiStopped = 0, tiCheckingStopped = 1, tiRunning = 2, tiCheckingRunning = 3 };

// What UpdateStatusView looks at.
struct TStatusInput {
    // Whether a check has asked for the services' states yet. Before it, States are only the
    // initial "not installed" and nothing is said of either service.
    bool Checked = true;
    std::array<int, ServiceCount> States{ssNotInstalled, ssNotInstalled};
    std::array<int, ServiceCount> PreviousStates{-2, -2};
    bool WindowVisible = true;
    // The selected list item; anything outside 0..1 counts as no selection.
    int Selected = 0;
    // The list's (translated) texts.
    std::array<std::string, ServiceCount> ListTexts;
    // Whether each service's install file exists.
    std::array<bool, ServiceCount> InstallFileExists{false, false};
    // The ports in server.xml, as last read.
    TJavaPortInfo JavaPort;
    // The ports the running web service took when it started, when known. Ports in server.xml
    // that differ from them show in the status bar as taking effect after a restart.
    std::optional<TJavaPortInfo> ServiceJavaPort;
    // The web service runs in another process than at the last check: started again in between.
    bool WebServiceRestarted = false;
    // Whether each running service answers on its ports yet.
    std::array<TReadinessState, ServiceCount> Readiness{};
    // The web service's readiness changed since the last view: the tray hint follows it.
    bool WebReadinessChanged = false;
};

// What UpdateStatusView sets. When the window is hidden only TrayHint is decided.
struct TStatusView {
    // The tray icon's new hint; empty when the web service's state did not change and it was not
    // started again.
    std::optional<std::string> TrayHint;
    // False when the window is hidden: the remaining fields are to be left alone.
    bool UpdateWindow = false;
    std::string StatusText;
    // Per service: 0 stopped, 1 running, -1 anything else; the ball image is this plus 1.
    std::array<int, ServiceCount> BallIndexes{-1, -1};
    // True: PanelServiceControls shows; false: PanelServiceInstall shows.
    bool ShowControls = true;
    // LabelNoService's text while the install panel shows.
    std::string NoServiceText;
    bool InstallButtonVisible = false;
    // Each button and its label.
    bool StartEnabled = false;
    bool StopEnabled = false;
    bool RestartEnabled = false;
};

// The decisions of UpdateStatusView; texts come from `strings` with their built-in defaults.
TStatusView DecideStatusView(const TStatusInput& input, const TResourceStrings& strings);

// Whether the ports of server.xml are the ones the web service has: true while it does not run
// (it takes them when it starts) and when it runs in another process than at the last check
// (it was started again in between); false while the same process runs on, and while it runs but
// its process is not known (0).
bool ServiceTakesServerXmlPorts(int webState, unsigned long processId, unsigned long lastProcessId);

// The web service's port text: both ports when HTTPS is enabled, else the HTTP port.
std::string GetRunningOnPortText(const TJavaPortInfo& javaPort, const TResourceStrings& strings);

// The tray image shown while checking, from the web service's previous state.
TTrayImage CheckingTrayImage(int previousWebState);
// The tray image after a check, from the web service's state.
TTrayImage StateTrayImage(int webState);

// The tray menu's Start, Stop and Restart, which always act on the web service.
struct TTrayMenuEnabling {
    bool Start = false;
    bool Stop = false;
    bool Restart = false;
};
TTrayMenuEnabling DecideTrayMenu(int webState);
