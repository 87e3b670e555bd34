/*
 * Turns gathered facts into the text of the report, without querying anything itself.
 * DiagnosticsReportText walks the sections in a fixed order and hands each line to TReportWriter,
 * which looks up the texts, adds the line ends and collects the result. A list section without
 * entries still gets its heading and a line that says why. JVM options pass through
 * MaskSecretOption on their way out, so the masking happens at this last step.
 */
#include "DiagnosticsReport.h"

#include "FormatText.h"

#include <algorithm>
#include <cctype>

namespace {
std::string Lower(std::string_view text)
{
    std::string lower(text);
    // The C function tolower is undefined for negative values other than EOF, and a plain char can
    // be negative for bytes above 127, so each byte goes in as unsigned char.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

class TReportWriter {
public:
    explicit TReportWriter(const TResourceStrings& strings) : _strings(strings) {}

    std::string Text(std::string_view key, std::string_view defaultText, std::initializer_list<TFormatArg> args = {})
    {
        return FormatText(_strings.GetString(key, defaultText), args);
    }
    void Line(const std::string& line) { _report += line + "\r\n"; }
    void Section(std::string_view key, std::string_view defaultText)
    {
        // The blank line separates sections; the first one has nothing before it and gets none.
        if (!_report.empty())
            Line("");
        Line("== " + Text(key, defaultText) + " ==");
    }
    std::string NotAvailable(const std::string& why)
    {
        return Text("res_diag_not_available", "not available: %s", {why});
    }
    void Fact(std::string_view key, std::string_view defaultText, const TFact& fact)
    {
        Line(Text(key, defaultText) + ": " + (fact.Value ? *fact.Value : NotAvailable(fact.Missing)));
    }
    std::string Report() const { return _report; }

private:
    // Only a reference, so the strings must outlive the writer.
    const TResourceStrings& _strings;
    std::string _report;
};
} // namespace

std::string MaskSecretOption(std::string_view option)
{
    // Only the first '=' splits the option, so a value that holds another one is hidden whole:
    // "-Ddb.PASSWORD=a=b" becomes "-Ddb.PASSWORD=********". The number of asterisks is fixed and
    // does not show the value's length.
    const size_t equals = option.find('=');
    if (equals == std::string_view::npos)
        return std::string(option);
    const std::string key = Lower(option.substr(0, equals));
    for (const char* secret : {"pass", "pwd", "secret"})
        if (key.find(secret) != std::string::npos)
            return std::string(option.substr(0, equals + 1)) + "********";
    return std::string(option);
}

std::string DiagnosticsReportText(const TDiagnosticsFacts& facts, const TResourceStrings& strings)
{
    TReportWriter out(strings);
    out.Section("res_diag_programs", "Programs");
    out.Fact("res_diag_manager_version", "Server Manager version", facts.ManagerVersion);

    out.Section("res_diag_windows", "Windows");
    out.Fact("res_diag_windows_version", "Windows version", facts.WindowsVersion);

    out.Section("res_diag_services", "Services");
    if (facts.Services.empty())
        out.Line(out.NotAvailable(out.Text("res_diag_no_services", "no service was queried")));
    for (const TServiceFacts& service : facts.Services) {
        // When Missing is set the configuration and state were not filled in, so one line stands
        // for the whole service.
        if (!service.Missing.empty()) {
            out.Line(service.Name + ": " + out.NotAvailable(service.Missing));
            continue;
        }
        out.Line(service.Name + ":");
        out.Line("  " + out.Text("res_diag_binary_path", "Binary path") + ": " + service.BinaryPath);
        out.Line("  " + out.Text("res_diag_start_type", "Start type") + ": " + service.StartType);
        out.Line("  " + out.Text("res_diag_account", "Account") + ": " + service.Account);
        out.Line("  " + out.Text("res_diag_state", "State") + ": " + service.State);
        out.Line("  " + out.Text("res_diag_exit_code", "Exit code") + ": " +
                 std::to_string(service.ExitCodes.Win32ExitCode));
        // The second code has a meaning only when the first is 1066, so it is left out otherwise.
        if (service.ExitCodes.Win32ExitCode == ServiceSpecificErrorCode)
            out.Line("  " + out.Text("res_diag_specific_code", "Service-specific exit code") + ": " +
                     std::to_string(service.ExitCodes.ServiceSpecificExitCode));
    }

    out.Section("res_diag_ports", "Ports");
    if (facts.Ports.empty())
        out.Line(out.NotAvailable(out.Text("res_diag_no_ports", "no port was read")));
    for (const TPortFact& port : facts.Ports)
        out.Line(port.Service + " " + port.Role + " " + std::to_string(port.Port) + ": " + port.Holder +
                 (port.Readiness.empty() ? "" : "; " + port.Readiness));

    out.Section("res_diag_java", "Java runtime and heap");
    out.Fact("res_diag_jvm", "Jvm", facts.Jvm);
    out.Fact("res_diag_jvmms", "JvmMs", facts.JvmMs);
    out.Fact("res_diag_jvmmx", "JvmMx", facts.JvmMx);
    const std::string optionsLabel = out.Text("res_diag_options", "Options");
    // No list means the options could not be read, and the reason is shown; an empty list was read
    // and gives the label alone.
    if (!facts.Options)
        out.Line(optionsLabel + ": " + out.NotAvailable(facts.OptionsMissing));
    else {
        out.Line(optionsLabel + ":");
        for (const std::string& option : *facts.Options)
            out.Line("  " + MaskSecretOption(option));
    }

    out.Section("res_diag_logs", "Logs");
    if (facts.Logs.empty())
        out.Line(out.NotAvailable(out.Text("res_diag_no_logs", "no log file was found")));
    // LogTailLines also serves FailureReasonLines, so both outputs show a log with the same
    // heading and marks.
    for (const TReasonLog& log : facts.Logs)
        for (const std::string& line : LogTailLines(log, strings))
            out.Line(line);
    return out.Report();
}
