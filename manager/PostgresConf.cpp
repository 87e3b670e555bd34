/*
 * Works out which port the database server is configured for and where the file that says so lies.
 * PostgresConfPath takes the data folder from the service's command line or falls back to the
 * installation's own. ReadPostgresPort walks the text line by line: SplitSetting cuts out name and
 * value, and ReadPortNumber checks the value. The parsing works on views into the caller's text,
 * which must outlive the call; reading the file is left to the caller.
 */
#include "PostgresConf.h"

#include "FormatText.h"

#include <cctype>

namespace {
bool IsBlank(char c)
{
    // The carriage return counts as blank, so files with Windows line ends parse the same as
    // others.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
    // be.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The value of a "name = value" line with its comment removed; quotes taken off a quoted value
// ('' inside stands for one quote). False when the line sets nothing or its quote is not closed.
bool SplitSetting(std::string_view line, std::string_view& name, std::string& value)
{
    line = Trimmed(line);
    size_t end = 0;
    while (end < line.size() &&
           (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_' || line[end] == '.'))
        ++end;
    if (end == 0)
        return false;
    // A view into the line, not a copy: it is valid as long as the text behind it.
    name = line.substr(0, end);
    std::string_view rest = Trimmed(line.substr(end));
    if (!rest.empty() && rest.front() == '=')
        rest = Trimmed(rest.substr(1));
    value.clear();
    if (!rest.empty() && rest.front() == '\'') {
        for (size_t i = 1; i < rest.size(); ++i) {
            if (rest[i] != '\'') {
                value += rest[i];
                continue;
            }
            // A doubled quote adds one quote and skips both characters, so 'it''s' gives it's. A
            // single one ends the value, and whatever follows it, such as a comment, is ignored.
            if (i + 1 < rest.size() && rest[i + 1] == '\'') {
                value += '\'';
                ++i;
                continue;
            }
            return true;
        }
        return false;
    }
    // From "port = 5433 # main" the rest is "5433 # main"; it is cut at the # and trimmed to
    // "5433". Without a # find gives npos, and substr takes the whole rest.
    const size_t comment = rest.find('#');
    value = std::string(Trimmed(rest.substr(0, comment)));
    return true;
}

bool ReadPortNumber(const std::string& text, int& port)
{
    // Five digits hold every port and keep the sum at 99999 at most, so it cannot overflow.
    // "70000" passes here and fails the range check below. On failure the port is left as it was,
    // which ReadPostgresPort needs to keep its default.
    if (text.empty() || text.size() > 5)
        return false;
    int number = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + (c - '0');
    }
    if (number < 1 || number > 65535)
        return false;
    port = number;
    return true;
}
} // namespace

TPostgresPort ReadPostgresPort(std::string_view confText, const TResourceStrings& strings)
{
    TPostgresPort result;
    int lineNumber = 0;
    while (!confText.empty()) {
        const size_t end = confText.find('\n');
        const std::string_view line = confText.substr(0, end);
        // The last line may lack a line feed; the view is then emptied, which ends the loop.
        confText.remove_prefix(end == std::string_view::npos ? confText.size() : end + 1);
        ++lineNumber;
        std::string_view name;
        std::string value;
        if (!SplitSetting(line, name, value) || !SameNameIgnoringCase(name, "port"))
            continue;
        // The last setting wins, a bad one included: the server would refuse it, not fall back.
        result.Port = DefaultPostgresPort;
        result.Problem.clear();
        if (!ReadPortNumber(value, result.Port))
            result.Problem =
                FormatText(strings.GetString("res_pgconf_bad_port", "postgresql.conf, line %d: \"%s\" is not a port"),
                           {int32_t{lineNumber}, value});
    }
    return result;
}

std::string DataFolderFromCommandLine(std::string_view commandLine)
{
    size_t i = 0;
    const auto skipBlanks = [&] {
        while (i < commandLine.size() && IsBlank(commandLine[i]))
            ++i;
    };
    // One argument as the C runtime splits it, simplified to quotes around parts.
    const auto nextArgument = [&] {
        std::string argument;
        bool quoted = false;
        for (; i < commandLine.size() && (quoted || !IsBlank(commandLine[i])); ++i) {
            if (commandLine[i] == '"')
                quoted = !quoted;
            else
                argument += commandLine[i];
        }
        // The quotes are dropped and the blanks between them kept, so -D"C:\my data" comes out as
        // the single argument -DC:\my data.
        return argument;
    };
    for (;;) {
        skipBlanks();
        if (i >= commandLine.size())
            return {};
        const std::string argument = nextArgument();
        if (argument == "-D") {
            skipBlanks();
            // A -D at the very end gives an empty folder here, which PostgresConfPath treats like
            // none named.
            return nextArgument();
        }
        if (argument.size() > 2 && argument.compare(0, 2, "-D") == 0)
            return argument.substr(2);
    }
}

std::string PostgresConfPath(std::string_view serviceCommandLine, const std::string& managerFolder)
{
    std::string folder = DataFolderFromCommandLine(serviceCommandLine);
    if (folder.empty())
        folder = managerFolder + "..\\pgsql\\data";
    // The folder cannot be empty at this point thanks to the fallback, so back() has a character
    // to read.
    if (folder.back() != '\\' && folder.back() != '/')
        folder += '\\';
    return folder + "postgresql.conf";
}
