/*
 * Checks the decisions behind the manager's window and tray as plain functions from input to
 * result, with no real window or service. Most tests build a TStatusInput, pass it to
 * DecideStatusView with a string table, and compare the view. The selected item governs the status
 * text and buttons, while the tray hint follows the web service alone. An empty table yields
 * built-in default texts, and loaded tables show that translations take their place. The remaining
 * tests cover the tray images, the tray menu and the choice of ports.
 */
#include "StatusView.h"

#include <gtest/gtest.h>

namespace {
const TCp1252Text cp1252;

// Item 0 is the web service and item 1 the database, in each array and in the selection. The
// result describes a checked, visible window unless a test changes it.
TStatusInput Input(int webState, int dbState, int selected)
{
    TStatusInput input;
    input.States = {webState, dbState};
    // Equal to the current states, so nothing has changed and no tray hint is due. Tests that want
    // a hint must overwrite this or set one of the change flags.
    input.PreviousStates = {webState, dbState};
    input.Selected = selected;
    input.ListTexts = {"Kestrin Server", "PostgreSQL Server"};
    // HTTP on with port 8080, HTTPS off with port 8443.
    input.JavaPort = {true, 8080, false, 8443};
    return input;
}

// Every state a service can be in, as the selected item, with the defaults of an empty table.
TEST(StatusViewTest, SelectedServiceDecidesStatusPanelsAndButtons)
{
    struct Row {
        int State;
        const char* WebText;
        const char* DatabaseText;
        // 0 for stopped, 1 for running, -1 for states that get neither ball.
        int Ball;
        bool Start;
        // Restart is expected to match Stop, since both need a running service.
        bool Stop;
    };
    // Only 1 and 4 offer a button. While the service is starting or stopping nothing can be
    // pressed, and states 5 to 7 also leave the status text empty.
    const Row rows[] = {
        {ssNotInstalled, "Kestrin Server is not installed", "PostgreSQL Server is not installed", -1, false, false},
        {1, "Kestrin Server is stopped", "PostgreSQL Server is stopped", 0, true, false},
        {2, "Kestrin Server is starting", "PostgreSQL Server is starting", -1, false, false},
        {3, "Kestrin Server is stopping", "PostgreSQL Server is stopping", -1, false, false},
        {4, "Kestrin Web service is running on 8080 port (HTTP)", "PostgreSQL Server is running", 1, false, true},
        {5, "", "", -1, false, false},
        {6, "", "", -1, false, false},
        {7, "", "", -1, false, false},
    };
    const TResourceStrings empty(cp1252);
    for (const Row& r : rows) {
        for (int selected = 0; selected < ServiceCount; ++selected) {
            SCOPED_TRACE("state " + std::to_string(r.State) + ", item " + std::to_string(selected));
            // The other service gets a state with a different ball and different buttons: 4 beside
            // a stopped service, 1 beside the rest. A view built from the wrong item therefore
            // fails the comparison.
            const int other = r.State == 1 ? 4 : 1;
            TStatusInput input = selected == 0 ? Input(r.State, other, 0) : Input(other, r.State, 1);
            // With both files present, the install button depends only on whether the service is
            // installed.
            input.InstallFileExists = {true, true};
            const TStatusView view = DecideStatusView(input, empty);
            // The window fields count only when this is set, so there is no point in comparing
            // them otherwise.
            ASSERT_TRUE(view.UpdateWindow);
            EXPECT_EQ(view.StatusText, selected == 0 ? r.WebText : r.DatabaseText);
            EXPECT_EQ(view.BallIndexes[selected], r.Ball);
            // 1 - selected names the other item, which works only while there are exactly two
            // services.
            EXPECT_EQ(view.BallIndexes[1 - selected], other == 1 ? 0 : 1);
            const bool installed = r.State != ssNotInstalled;
            EXPECT_EQ(view.ShowControls, installed);
            EXPECT_EQ(view.InstallButtonVisible, !installed);
            EXPECT_EQ(view.NoServiceText, installed       ? ""
                                          : selected == 0 ? "Service Tomcat8 is not installed"
                                                          : "Service pgsql is not installed");
            EXPECT_EQ(view.StartEnabled, r.Start);
            EXPECT_EQ(view.StopEnabled, r.Stop);
            EXPECT_EQ(view.RestartEnabled, r.Stop);
        }
    }
}

// The window shows before the watcher's first check: the initial "not installed" must not read as
// a finding, in the window or in the tray's hint.
TEST(StatusViewTest, NothingIsSaidOfTheServicesBeforeTheFirstCheck)
{
    const TResourceStrings empty(cp1252);
    for (const bool visible : {true, false}) {
        SCOPED_TRACE(visible ? "window shown" : "window hidden");
        // Built from the defaults instead of Input(), because the initial states are what this
        // test is about.
        TStatusInput input;
        input.Checked = false;
        input.WindowVisible = visible;
        input.ListTexts = {"Kestrin Server", "PostgreSQL Server"};
        input.InstallFileExists = {true, true};
        const TStatusView view = DecideStatusView(input, empty);
        EXPECT_FALSE(view.TrayHint);
        EXPECT_EQ(view.UpdateWindow, visible);
        EXPECT_EQ(view.StatusText, "");
        EXPECT_EQ(view.BallIndexes, (std::array<int, ServiceCount>{-1, -1}));
        // The normal controls stay up, with their buttons disabled, so the window does not flash
        // the "not installed" panel before anything is known.
        EXPECT_TRUE(view.ShowControls);
        EXPECT_FALSE(view.InstallButtonVisible);
        EXPECT_FALSE(view.StartEnabled || view.StopEnabled || view.RestartEnabled);

        // Nothing else in the input changes, so the differences below come from this flag alone.
        input.Checked = true;
        const TStatusView checked = DecideStatusView(input, empty);
        EXPECT_EQ(checked.TrayHint, "Kestrin Web Service is not installed");
        // A visible window now swaps its controls for the "not installed" panel. For a hidden one
        // the window part is not worked out, and the field keeps its default of true.
        EXPECT_EQ(checked.ShowControls, !visible);
    }
}

TEST(StatusViewTest, InstallButtonNeedsTheSelectedServicesInstallFile)
{
    const TResourceStrings empty(cp1252);
    for (int selected = 0; selected < ServiceCount; ++selected)
        for (const bool exists : {false, true}) {
            TStatusInput input = Input(ssNotInstalled, ssNotInstalled, selected);
            input.InstallFileExists[selected] = exists;
            // The other service's file is given the opposite value, so looking up the wrong index
            // turns the answer around and fails.
            input.InstallFileExists[1 - selected] = !exists;
            EXPECT_EQ(DecideStatusView(input, empty).InstallButtonVisible, exists) << "item " << selected;
        }
}

TEST(StatusViewTest, TrayHintOnlyWhenTheWebStateChangesAndEvenWhileHidden)
{
    TResourceStrings strings(cp1252);
    // One key=value pair per line, separated by CRLF; the last line needs no line end.
    ASSERT_TRUE(strings.LoadFromStream("res_running_on_port=Kestrin Web service is running on %d port\r\n"
                                       "res_web_service_not_installed=Kestrin Web Service is not installed\r\n"
                                       "res_web_service_not_work=Kestrin Web Service is not running"));
    struct Row {
        int Previous;
        int Current;
        bool Visible;
        // No value means that the tray keeps the hint it has, which is different from setting an
        // empty one.
        std::optional<std::string> Hint;
        bool Restarted = false;
    };
    // The previous state -2 differs from each current state here, so a first finding counts as a
    // change even when it is "not installed". States other than running and not installed share
    // one hint: 4 to 1 and 1 to 7 both read "is not running".
    const Row rows[] = {
        {-2, ssNotInstalled, true, "Kestrin Web Service is not installed"},
        {-2, 4, false, "Kestrin Web service is running on 8080 port"},
        {2, 4, true, "Kestrin Web service is running on 8080 port"},
        {4, 4, true, std::nullopt},
        // Stopped and started again between two checks: the hint takes the ports it started with.
        {4, 4, false, "Kestrin Web service is running on 8080 port", true},
        {4, 1, false, "Kestrin Web Service is not running"},
        {1, 7, true, "Kestrin Web Service is not running"},
        {1, 1, false, std::nullopt},
    };
    for (const Row& r : rows) {
        // The database is selected, yet the hints speak of the web service: the selection has no
        // influence on them.
        TStatusInput input = Input(r.Current, 4, 1);
        // The database goes from 1 to 4 in each row. The rows with an unchanged web service still
        // expect no hint, so a database change must not cause one.
        input.PreviousStates = {r.Previous, 1};
        input.WindowVisible = r.Visible;
        input.WebServiceRestarted = r.Restarted;
        const TStatusView view = DecideStatusView(input, strings);
        EXPECT_EQ(view.TrayHint, r.Hint) << r.Previous << " -> " << r.Current;
        EXPECT_EQ(view.UpdateWindow, r.Visible);
        if (!r.Visible) {
            EXPECT_EQ(view.StatusText, "") << "a hidden window is left alone";
        }
    }
}

TEST(StatusViewTest, NoSelectionShowsNothingToPress)
{
    const TResourceStrings empty(cp1252);
    // One value below the valid items and one above them. Both services are stopped, so a
    // selection wrongly mapped to either would enable Start and show a text.
    for (const int selected : {-1, 2}) {
        const TStatusView view = DecideStatusView(Input(1, 1, selected), empty);
        EXPECT_EQ(view.StatusText, "");
        EXPECT_TRUE(view.ShowControls);
        EXPECT_FALSE(view.StartEnabled || view.StopEnabled || view.RestartEnabled);
        // The balls belong to the list entries, not to the selection, so they are still set.
        EXPECT_EQ(view.BallIndexes, (std::array<int, 2>{0, 0}));
    }
}

TEST(StatusViewTest, RunningOnPortTextWithHttpsOnAndOff)
{
    TResourceStrings builtIn(cp1252);
    ASSERT_TRUE(
        builtIn.LoadFromStream("res_running_on_port=Kestrin Web service is running on %d port\r\n"
                               "res_running_on_port_secure=Kestrin is running on ports: %d (HTTP), %d (HTTPS)"));
    const TResourceStrings empty(cp1252);
    const TJavaPortInfo plain{true, 8080, false, 8443};
    const TJavaPortInfo secure{true, 8080, true, 9443};
    // The HTTP flag is off, but its port is named all the same; only the HTTPS flag decides
    // between the text with one port and the text with two.
    const TJavaPortInfo httpOffStillShown{false, 81, false, 8443};
    EXPECT_EQ(GetRunningOnPortText(plain, builtIn), "Kestrin Web service is running on 8080 port");
    EXPECT_EQ(GetRunningOnPortText(secure, builtIn), "Kestrin is running on ports: 8080 (HTTP), 9443 (HTTPS)");
    EXPECT_EQ(GetRunningOnPortText(httpOffStillShown, builtIn), "Kestrin Web service is running on 81 port");
    // The default text ends in "(HTTP)", unlike the loaded one, which shows which source was used.
    EXPECT_EQ(GetRunningOnPortText(plain, empty), "Kestrin Web service is running on 8080 port (HTTP)");
    EXPECT_EQ(GetRunningOnPortText(secure, empty), "Brindle Post is running on ports: 8080 (HTTP), 9443 (HTTPS)");

    // The web service selected and running shows the same text in the status bar.
    TStatusInput input = Input(4, 1, 0);
    input.JavaPort = secure;
    EXPECT_EQ(DecideStatusView(input, builtIn).StatusText, "Kestrin is running on ports: 8080 (HTTP), 9443 (HTTPS)");
}

TEST(StatusViewTest, TrayImagesAndMenuFollowTheWebService)
{
    struct Row {
        int State;
        TTrayImage Checking;
        TTrayImage After;
        bool Start;
        bool Stop;
    };
    // The images know only running and stopped, so 2 counts as running and 3 as stopped. The menu
    // is stricter and offers nothing in either state, as a start or stop is already under way.
    const Row rows[] = {
        {-2, tiCheckingStopped, tiStopped, false, false}, {ssNotInstalled, tiCheckingStopped, tiStopped, false, false},
        {1, tiCheckingStopped, tiStopped, true, false},   {2, tiCheckingRunning, tiRunning, false, false},
        {3, tiCheckingStopped, tiStopped, false, false},  {4, tiCheckingRunning, tiRunning, false, true},
        {5, tiCheckingStopped, tiStopped, false, false},  {6, tiCheckingStopped, tiStopped, false, false},
        {7, tiCheckingStopped, tiStopped, false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CheckingTrayImage(r.State), r.Checking) << r.State;
        EXPECT_EQ(StateTrayImage(r.State), r.After) << r.State;
        const TTrayMenuEnabling menu = DecideTrayMenu(r.State);
        EXPECT_EQ(menu.Start, r.Start) << r.State;
        EXPECT_EQ(menu.Stop, r.Stop) << r.State;
        EXPECT_EQ(menu.Restart, r.Stop) << r.State;
    }
}
// Ports changed in the settings while the web service runs: the status bar shows them as taking
// effect after a restart, the tray hint keeps the ports the service runs on.
TEST(StatusViewTest, PortsTheRunningServiceDoesNotUseYetAreMarkedForAfterTheRestart)
{
    TResourceStrings translated(cp1252);
    // The third entry wraps the finished text: with port 8080, "Web auf Port 8080" goes into %s
    // and becomes "Web auf Port 8080 (nach Neustart)".
    ASSERT_TRUE(translated.LoadFromStream("res_running_on_port=Web auf Port %d\r\n"
                                          "res_running_on_port_secure=Web auf Ports %d und %d\r\n"
                                          "res_ports_after_restart=%s (nach Neustart)\r\n"));
    const TResourceStrings empty(cp1252);
    const TJavaPortInfo old{true, 8080, false, 8443};
    const TJavaPortInfo newHttp{true, 8081, false, 8443};
    const TJavaPortInfo httpsOn{true, 8080, true, 8443};
    const TJavaPortInfo httpsPortOnly{true, 8080, false, 9443};
    struct Row {
        const char* Case;
        // The ports the running service started with. Without a value there is nothing to compare,
        // so the configured ports are used for both texts and no mark is added.
        std::optional<TJavaPortInfo> Service;
        // The ports now configured, which the service takes up at its next start.
        TJavaPortInfo ServerXml;
        const TResourceStrings& Strings;
        std::string Status;
        std::string Hint;
    };
    // With HTTPS switched off, the status uses the one-port text for the new setting and adds the
    // mark, while the hint keeps the two-port text of the running service. In the last row both
    // texts name 8080, but 8443 against 9443 is a difference and brings the mark.
    const Row rows[] = {
        {"unchanged", old, old, empty, "Kestrin Web service is running on 8080 port (HTTP)",
         "Kestrin Web service is running on 8080 port (HTTP)"},
        {"service ports not known", std::nullopt, newHttp, empty, "Kestrin Web service is running on 8081 port (HTTP)",
         "Kestrin Web service is running on 8081 port (HTTP)"},
        {"new HTTP port", old, newHttp, empty, "Kestrin Web service is running on 8081 port (HTTP) (after restart)",
         "Kestrin Web service is running on 8080 port (HTTP)"},
        {"HTTPS switched on", old, httpsOn, empty,
         "Brindle Post is running on ports: 8080 (HTTP), 8443 (HTTPS) (after restart)",
         "Kestrin Web service is running on 8080 port (HTTP)"},
        {"HTTPS switched off", httpsOn, old, translated, "Web auf Port 8080 (nach Neustart)",
         "Web auf Ports 8080 und 8443"},
        // A port of a connector that is off still changes what a restart brings.
        {"HTTPS port changed while off", old, httpsPortOnly, translated, "Web auf Port 8080 (nach Neustart)",
         "Web auf Port 8080"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Case);
        TStatusInput input = Input(4, 1, 0);
        // Going from starting to running is a change of state, without which there would be no
        // hint to compare.
        input.PreviousStates = {2, 1};
        input.JavaPort = r.ServerXml;
        input.ServiceJavaPort = r.Service;
        const TStatusView view = DecideStatusView(input, r.Strings);
        EXPECT_EQ(view.StatusText, r.Status);
        EXPECT_EQ(view.TrayHint, r.Hint);
    }
    // Only the running web service has ports to mark.
    for (const int state : {1, 2, 3}) {
        // The two port sets differ, so only the state can keep the mark away.
        TStatusInput input = Input(state, 1, 0);
        input.JavaPort = newHttp;
        input.ServiceJavaPort = old;
        EXPECT_EQ(DecideStatusView(input, empty).StatusText.find("(after restart)"), std::string::npos) << state;
    }
}

TEST(StatusViewTest, TheServiceTakesTheServerXmlPortsWhenItStartsAgain)
{
    struct Row {
        const char* Case;
        int State;
        unsigned long ProcessId;
        unsigned long LastProcessId;
        bool Takes;
    };
    // Only a running service can answer no, and it does so in two cases: its process id equals the
    // last one, or the id is 0. An id of 0 says nothing about a restart, so the ports already held
    // must stay. A last id of 0 means no process was seen before, and any real id then counts as a
    // new start.
    const Row rows[] = {
        {"same process runs on", 4, 1200, 1200, false},
        {"restarted between two checks", 4, 1344, 1200, true},
        {"first check of a running service", 4, 1200, 0, true},
        {"running, its process could not be asked for", 4, 0, 1200, false},
        {"stopped", 1, 0, 1200, true},
        {"starting", 2, 1344, 1200, true},
        {"stopping", 3, 1200, 1200, true},
        {"not installed", ssNotInstalled, 0, 0, true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ServiceTakesServerXmlPorts(r.State, r.ProcessId, r.LastProcessId), r.Takes) << r.Case;
}
} // namespace

namespace {
// Readiness speaks only while a service runs; the status bar and the tray hint say it alike.
TEST(StatusViewTest, ReadinessOfARunningServiceInStatusBarAndTrayHint)
{
    struct Row {
        const char* Case;
        int Selected;
        int State;
        TReadinessState Readiness;
        // Stands apart from the state, which stays 4 while a service goes from starting to ready.
        // Without this flag such a step would leave the tray hint out of date.
        bool ReadinessChanged;
        const char* StatusText;
        std::optional<std::string> Hint;
    };
    // rdNone reads like ready, so a service not probed yet shows the normal running text. The
    // database rows expect no hint whatever their readiness, because the tray speaks for the web
    // service only. In the last row the flag still brings a hint, but its text comes from the
    // stopped state and not from the readiness.
    const Row rows[] = {
        {"web service starting", 0, 4, {rdStarting, 0, 0}, true, "Kestrin Server: starting\u2026",
         "Kestrin Server: starting\u2026"},
        {"web service ready", 0, 4, {rdReady, 0, 0}, true, "Kestrin Web service is running on 8080 port (HTTP)",
         "Kestrin Web service is running on 8080 port (HTTP)"},
        {"web service silent past the limit", 0, 4, {rdNotAnswering, 0, 8080}, true,
         "Kestrin Server is running, but not answering on port 8080",
         "Kestrin Server is running, but not answering on port 8080"},
        {"unchanged readiness sets no hint", 0, 4, {rdNotAnswering, 0, 8080}, false,
         "Kestrin Server is running, but not answering on port 8080", std::nullopt},
        {"web service not probed yet", 0, 4, {rdNone, 0, 0}, false, "Kestrin Web service is running on 8080 port (HTTP)",
         std::nullopt},
        {"database silent past the limit", 1, 4, {rdNotAnswering, 0, 5432}, false,
         "PostgreSQL Server is running, but not answering on port 5432", std::nullopt},
        {"database starting", 1, 4, {rdStarting, 0, 0}, false, "PostgreSQL Server: starting\u2026", std::nullopt},
        // A stale readiness of a service that stopped meanwhile says nothing.
        {"stopped web service", 0, 1, {rdNotAnswering, 0, 8080}, true, "Kestrin Server is stopped",
         "Kestrin Web Service is not running"},
    };
    const TResourceStrings empty(cp1252);
    for (const Row& r : rows) {
        // The unselected service runs and keeps its default readiness, so texts about readiness
        // can come only from the selected one.
        TStatusInput input = r.Selected == 0 ? Input(r.State, 4, 0) : Input(4, r.State, 1);
        input.Readiness[r.Selected] = r.Readiness;
        input.WebReadinessChanged = r.ReadinessChanged;
        const TStatusView view = DecideStatusView(input, empty);
        EXPECT_EQ(view.StatusText, r.StatusText) << r.Case;
        EXPECT_EQ(view.TrayHint, r.Hint) << r.Case;
        // Stop depends on the state alone. Tying it to readiness would leave no way to stop or
        // restart a service that hangs.
        EXPECT_EQ(view.StopEnabled, r.State == 4) << r.Case << ": a service that does not answer can still be stopped";
    }
}
} // namespace
