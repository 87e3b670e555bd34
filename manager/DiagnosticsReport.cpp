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
    // Every line, the logs' included: the report goes to support, and a secret may stand anywhere.
    void Line(const std::string& line) { _report += MaskSecrets(line) + "\r\n"; }
    void Section(std::string_view key, std::string_view defaultText)
    {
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

namespace {
constexpr const char* Mask = "********";

bool IsNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Any name that holds one of these words, whatever else it holds: secrets are named keyStorePass,
// dbpasswd, MYSQL_PWD, clientSecret, access_token... and no list of harmless names (bypass,
// passive) can be told from them for sure; a harmless value hidden costs less than a secret shown.
bool NamesASecret(std::string_view name)
{
    const std::string lower = Lower(name);
    for (const char* word : {"pass", "pwd", "secret", "token"})
        if (lower.find(word) != std::string::npos)
            return true;
    return false;
}

size_t SkipBlanks(std::string_view text, size_t at)
{
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    return at;
}

// Whether "name=" (blanks allowed before the "=") begins at `at`.
bool PairStartsAt(std::string_view text, size_t at)
{
    const size_t begin = at;
    while (at < text.size() && IsNameChar(text[at]))
        ++at;
    return at > begin && SkipBlanks(text, at) < text.size() && text[SkipBlanks(text, at)] == '=';
}

// Whether a command-line option ("-D...", "--...", "++...", "/x", "//RS//...") begins at `at`.
bool OptionStartsAt(std::string_view text, size_t at)
{
    if (at + 1 >= text.size())
        return false;
    const char c = text[at], next = text[at + 1];
    return ((c == '-' || c == '/') && (std::isalpha(static_cast<unsigned char>(next)) || next == c)) ||
           (c == '+' && next == '+');
}

// Where a secret's value that starts at `from` ends: where the next pair or option begins after a
// separator of query strings (&), JDBC properties (;), Procrun's option lists (; #), listed
// properties (,) or blanks; else at the end of the line. A password is one command-line argument
// ("Command line argument: -D...=correct horse battery staple"), so a blank alone does not end it.
size_t SecretValueEnd(std::string_view text, size_t from)
{
    for (size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        const bool separator = c == '&' || c == ';' || c == ',' || c == '#';
        if (separator || IsBlank(c)) {
            const size_t next = SkipBlanks(text, i + 1);
            if (PairStartsAt(text, next) || OptionStartsAt(text, next))
                return i;
        }
    }
    return text.size();
}

// "scheme://user:password@host": the password, up to the authority's last "@".
std::string MaskUrlPasswords(std::string_view line)
{
    std::string out;
    size_t copied = 0;
    for (size_t scheme = line.find("://"); scheme != std::string_view::npos; scheme = line.find("://", scheme + 3)) {
        const size_t authority = scheme + 3;
        if (authority < copied)
            continue;
        const size_t end = std::min(line.find_first_of("/?# \t\"'<>", authority), line.size());
        const std::string_view hostPart = line.substr(authority, end - authority);
        const size_t at = hostPart.rfind('@');
        const size_t colon = hostPart.find(':');
        if (at == std::string_view::npos || colon == std::string_view::npos || colon > at)
            continue;
        out.append(line.substr(copied, authority + colon + 1 - copied)).append(Mask);
        copied = authority + at;
    }
    return out.append(line.substr(copied));
}

// SQL that PostgreSQL logs with an error: "... PASSWORD 'literal'".
std::string MaskSqlPasswords(std::string_view line)
{
    const std::string lower = Lower(line);
    std::string out;
    size_t copied = 0;
    for (size_t word = lower.find("password"); word != std::string::npos; word = lower.find("password", word + 8)) {
        if (word < copied || (word > 0 && IsNameChar(lower[word - 1])))
            continue;
        const size_t quote = SkipBlanks(lower, word + 8);
        if (quote == word + 8 || quote >= lower.size() || lower[quote] != '\'')
            continue;
        const size_t close = lower.find('\'', quote + 1);
        out.append(line.substr(copied, quote + 1 - copied)).append(Mask);
        copied = close == std::string::npos ? line.size() : close;
    }
    return out.append(line.substr(copied));
}
} // namespace

std::string MaskSecrets(std::string_view line)
{
    const std::string text = MaskSqlPasswords(MaskUrlPasswords(line));
    std::string out;
    size_t copied = 0;
    for (size_t equals = text.find('='); equals != std::string::npos;) {
        size_t nameEnd = equals;
        while (nameEnd > copied && IsBlank(text[nameEnd - 1]))
            --nameEnd;
        size_t nameBegin = nameEnd;
        while (nameBegin > copied && IsNameChar(text[nameBegin - 1]))
            --nameBegin;
        if (nameBegin == nameEnd || !NamesASecret(std::string_view(text).substr(nameBegin, nameEnd - nameBegin))) {
            equals = text.find('=', equals + 1);
            continue;
        }
        const size_t value = SkipBlanks(text, equals + 1);
        size_t valueEnd;
        out.append(text, copied, value - copied);
        if (value < text.size() && (text[value] == '"' || text[value] == '\'')) {
            // A quoted value is masked inside its quotes.
            const size_t close = text.find(text[value], value + 1);
            out.append(1, text[value]).append(Mask);
            valueEnd = close == std::string::npos ? text.size() : close;
        } else {
            out.append(Mask);
            valueEnd = SecretValueEnd(text, value);
        }
        copied = valueEnd;
        equals = text.find('=', valueEnd);
    }
    return out.append(text, copied, std::string::npos);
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
    if (!facts.Options)
        out.Line(optionsLabel + ": " + out.NotAvailable(facts.OptionsMissing));
    else {
        out.Line(optionsLabel + ":");
        for (const std::string& option : *facts.Options)
            out.Line("  " + option);
    }

    out.Section("res_diag_logs", "Logs");
    if (facts.Logs.empty())
        out.Line(out.NotAvailable(out.Text("res_diag_no_logs", "no log file was found")));
    for (const TReasonLog& log : facts.Logs)
        for (const std::string& line : LogTailLines(log, strings))
            out.Line(line);
    return out.Report();
}
