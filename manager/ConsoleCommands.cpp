/*
 * Carries out a parsed command on the web and database services and turns the result into console
 * text and an exit code. RunConsoleCommand sets the service limits, answers help and usage errors,
 * checks for administrator rights, then hands over to one function per kind of work. Services
 * travel through the code as indexes, 0 for the web and 1 for the database. Starting and status
 * reports both rest on StatusOf, which joins a service's state with probes of its ports; a start
 * repeats it until the service answers or time runs out.
 */
#include "ConsoleCommands.h"

#include "ConsoleOutput.h"
#include "DatabaseBackup.h"
#include "DiagnosticsFacts.h"
#include "FormatText.h"
#include "MegaUtils.h"
#include "PortOwners.h"
#include "ReadinessProbe.h"
#include "ReadinessWatch.h"
#include "ServiceCommandMark.h"
#include "StatusReport.h"
#include "StatusView.h"
#include "WinText.h"
#include "WinUtilsUnit.h"

#include <chrono>
#include <thread>

namespace {
// Service waits without windows: no message box when a service cannot be opened, and a pending
// start or stop that stops making progress for five minutes fails instead of holding a script.
constexpr TServiceUtilsSettings CommandLineSettings{2000, false, L"Kestrin Server Manager", 300000};
// How long "/status" waits for one port: a monitoring check must not hang.
constexpr int StatusProbeMs = 3000;
// Indexed like ServiceNames, and the numbers in Order follow the same sequence, so a change of
// order here has to be made in all of them.
constexpr std::array<const char*, ServiceCount> Roles = {"web", "db"};

// Ends the message with CRLF, so callers can join several with + and each stays a line of its own.
std::string Text(std::string_view key, std::string_view english, std::initializer_list<TFormatArg> args = {})
{
    return FormatText(AppStrings().GetString(key, english), args) + "\r\n";
}

std::wstring NameOf(int index) { return Utf8ToWide(ServiceNames[static_cast<size_t>(index)]); }

// A service's state as one number: ssNotInstalled takes the place of a Windows state when there is
// no such service, so callers need just one comparison.
int StateOf(int index)
{
    const std::wstring name = NameOf(index);
    return TServiceUtils::IsServiceInstalled(name, L"") ? static_cast<int>(TServiceUtils::ServiceGetStatus(name, L""))
                                                        : ssNotInstalled;
}

// Takes one snapshot of a service. Ports not marked for probing are left out; the rest are listed
// in any state but probed only while the service runs, so a stopped service costs no waiting.
// probeMs is handed to each probe in turn, so two silent ports can take about twice that time.
TServiceStatus StatusOf(int index, int probeMs)
{
    TServiceStatus status;
    status.Name = ServiceNames[static_cast<size_t>(index)];
    status.Role = Roles[static_cast<size_t>(index)];
    status.State = StateOf(index);
    for (const TServicePort& port : ServicePortsOf(index)) {
        if (!port.Probe)
            continue;
        TPortStatus portStatus;
        portStatus.Role = port.Role;
        portStatus.Port = port.Port;
        if (status.State == SERVICE_RUNNING) {
            const TProbeResult probe = ProbePort(port.Kind, port.Port, probeMs);
            portStatus.Probed = true;
            portStatus.Answered = probe.Answered;
            portStatus.Problem = probe.Problem;
        }
        status.Ports.push_back(portStatus);
    }
    return status;
}

// Why a service is not running: its exit codes, the known causes in its logs and their last lines.
std::string ReasonOf(int index)
{
    std::string text;
    for (const std::string& line :
         FailureReasonLines(ServiceFailureReason(index, QueryExitCodes(NameOf(index))), AppStrings()))
        text += line + "\r\n";
    return text;
}

// Waits until every port of the running service answers or the limit passes.
TServiceStatus WaitUntilAnswering(int index, int limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // The time left is held between 500 and 5000 ms: with 60000 left a probe gets 5000, with
        // 200 left it gets 500, so even the last pass gives a port time to answer.
        TServiceStatus status = StatusOf(index, static_cast<int>(std::max<long long>(500, std::min<long long>(left, 5000))));
        // The time left was taken before the probes, so a pass begun after the deadline still gets
        // one full look before the wait ends. A service that has left the running state ends the
        // wait at once, since its ports are no longer probed.
        if (ServiceReady(status) || status.State != SERVICE_RUNNING || left <= 0)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 1000)));
    }
}

bool Start(int index, const TConsoleOutput& console)
{
    const std::string name = ServiceNames[static_cast<size_t>(index)];
    // Lives until the function returns, so it also covers the wait for the ports and not just the
    // start call.
    const TServiceCommandMark mark(NameOf(index));
    if (StateOf(index) == ssNotInstalled) {
        console.Err(Text("res_cli_not_installed", "%s is not installed.", {name}));
        return false;
    }
    console.Out(Text("res_cli_starting", "Starting %s...", {name}));
    if (!TServiceUtils::ServiceStart(NameOf(index), L"")) {
        console.Err(Text("res_service_cannot_start", "Can not start %s Service", {name}) +
                    Text("res_cli_state_now", "It is %s now.", {StateText(StateOf(index), AppStrings())}) +
                    ReasonOf(index));
        return false;
    }
    const TServiceStatus status = WaitUntilAnswering(index, ReadReadyTimeout());
    if (ServiceReady(status)) {
        console.Out(Text("res_cli_running", "%s is running and answers.", {name}));
        return true;
    }
    // For a service that no longer runs no port was probed, so the loop adds nothing and this
    // status text stands alone. With port 80 answering and 443 silent, the line about 443 goes in
    // front of it.
    std::string why = StatusText({status}, AppStrings());
    for (const TPortStatus& port : status.Ports)
        if (port.Probed && !port.Answered) {
            why = Text("res_svc_not_answering", "%s is running, but not answering on port %d",
                       {name, static_cast<int32_t>(port.Port)}) + why;
            break;
        }
    console.Err(why);
    return false;
}

bool Stop(int index, const TConsoleOutput& console)
{
    const std::string name = ServiceNames[static_cast<size_t>(index)];
    const TServiceCommandMark mark(NameOf(index));
    if (StateOf(index) == ssNotInstalled) {
        console.Err(Text("res_cli_not_installed", "%s is not installed.", {name}));
        return false;
    }
    console.Out(Text("res_cli_stopping", "Stopping %s...", {name}));
    if (!TServiceUtils::ServiceStop(NameOf(index), L"")) {
        console.Err(Text("res_service_cannot_stop", "Can not stop %s Service", {name}) +
                    Text("res_cli_state_now", "It is %s now.", {StateText(StateOf(index), AppStrings())}));
        return false;
    }
    console.Out(Text("res_cli_stopped", "%s is stopped.", {name}));
    return true;
}

// The web application needs its database: the database starts first and stops last.
std::vector<int> Order(TServiceChoice choice, bool starting)
{
    switch (choice) {
    case scWeb:
        return {0};
    case scDatabase:
        return {1};
    case scAll:
        break;
    }
    return starting ? std::vector<int>{1, 0} : std::vector<int>{0, 1};
}

// Stop and Start stand left of && so that the second service is still tried after the first
// failed, while one failure is enough for ecFailure. A restart of both runs as web stop, database
// stop, database start, web start.
int Control(const TCommand& command, const TConsoleOutput& console)
{
    bool ok = true;
    if (command.Kind == ckStop || command.Kind == ckRestart)
        for (int index : Order(command.Services, false))
            ok = Stop(index, console) && ok;
    // A restart whose stop failed does not go on to start what may still be running.
    if (ok && (command.Kind == ckStart || command.Kind == ckRestart))
        for (int index : Order(command.Services, true))
            ok = Start(index, console) && ok;
    return ok ? ecSuccess : ecFailure;
}

int Status(const TCommand& command, const TConsoleOutput& console)
{
    std::vector<TServiceStatus> services;
    for (int index = 0; index < ServiceCount; ++index)
        services.push_back(StatusOf(index, StatusProbeMs));
    console.Out(command.Json ? StatusJson(services) : StatusText(services, AppStrings()));
    // Judged from the same snapshot that was printed, so the exit code and the report describe the
    // same moment.
    return StatusExitCode(services);
}

int Diagnostics(const TCommand& command, const TConsoleOutput& console)
{
    const std::wstring target = ExpandFileName(Utf8ToWide(command.File));
    std::wstring error;
    if (!WriteDiagnosticsReport(target, GatherPortFacts(true), error)) {
        console.Err(Text("res_cli_diagnostics_failed", "The diagnostics report could not be written to \"%s\": %s",
                         {WideToUtf8(target), WideToUtf8(error)}));
        return ecFailure;
    }
    console.Out(Text("res_cli_diagnostics_done", "Diagnostics report written to \"%s\".", {WideToUtf8(target)}));
    return ecSuccess;
}

int Backup(const TCommand& command, const TConsoleOutput& console)
{
    const std::wstring target = ExpandFileName(Utf8ToWide(command.File));
    console.Out(Text("res_cli_backup_starting", "Backing up the database to \"%s\"; the web service stops meanwhile.",
                     {WideToUtf8(target)}));
    const TBackupOutcome outcome = RunDatabaseBackup(target);
    if (outcome.StopFailed) {
        console.Err(Text("res_service_cannot_stop", "Can not stop %s Service", {"Tomcat8"}));
        return ecFailure;
    }
    // There is no return here: the dump may have failed too, and its details are then printed as
    // well.
    if (outcome.StartFailed)
        console.Err(Text("res_service_cannot_start", "Can not start %s Service", {"Tomcat8"}) + ReasonOf(0));
    if (!outcome.Details.empty()) {
        console.Err(Text("res_backup_error_message", "An unexpected error happened during backup. Error details:%s",
                         {outcome.Details}));
        return ecFailure;
    }
    console.Out(Text("res_cli_backup_done", "Backup written to \"%s\": %s bytes in %.3f seconds.",
                     {WideToUtf8(target), std::to_string(outcome.Size), outcome.Seconds}));
    // The backup is in place; a web service that did not come back is still a failure to report.
    return outcome.StartFailed ? ecFailure : ecSuccess;
}
} // namespace

int RunConsoleCommand(const TCommand& command)
{
    TServiceUtils::UseSettings(CommandLineSettings);
    const TConsoleOutput console;
    switch (command.Kind) {
    case ckHelp:
        console.Out(CommandLineUsage(AppStrings()));
        return ecSuccess;
    case ckUsage:
        console.Err(command.Problem + "\r\n" + CommandLineUsage(AppStrings()));
        return ecUsage;
    case ckWindow:
        return ecUsage;
    default:
        break;
    }
    // Checked after help and usage errors, which need no rights, and before anything touches a
    // service.
    if (!TWinUtils::IsAdmin()) {
        console.Err(Text("res_error_no_admin_rights",
                         "Local system administrator's privileges are required to run Kestrin Server Manager."));
        return ecFailure;
    }
    switch (command.Kind) {
    case ckStatus:
        return Status(command, console);
    case ckBackup:
        return Backup(command, console);
    case ckDiagnostics:
        return Diagnostics(command, console);
    // Start, stop and restart end up here. Control does nothing for another kind and returns
    // ecSuccess, so a new kind needs a case of its own above.
    default:
        return Control(command, console);
    }
}
