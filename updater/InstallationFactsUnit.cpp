#include "InstallationFactsUnit.h"

#include "LoggerUnit.h"
#include "PlatformText.h"

#include <algorithm>

namespace {
bool StartsWithOptionMark(std::string_view arg)
{
    return !arg.empty() && (arg[0] == '-' || arg[0] == '/');
}

std::string_view Trim(std::string_view text)
{
    // Blanks and control characters, as the text trim of the platform does.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

std::string AsciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

constexpr std::string_view AdapterKey = "torque.database.maindb.adapter";
constexpr std::string_view UrlKey = "torque.dsfactory.maindb.connection.url";
constexpr std::string_view UserKey = "torque.dsfactory.maindb.connection.user";
constexpr std::string_view PasswordKey = "torque.dsfactory.maindb.connection.password";

bool IsAsciiLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A value as the log shows it: quoted, control characters as \xNN, a long one cut, so that a
// hostile value can neither break the log's lines nor fill it.
std::string Shown(std::string_view value)
{
    constexpr size_t Longest = 80;
    bool cut = false;
    if (value.size() > Longest) {
        size_t end = Longest;
        while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80)
            --end;
        value = value.substr(0, end);
        cut = true;
    }
    std::string out = "\"";
    for (const char c : value) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            static const char digits[] = "0123456789ABCDEF";
            out += "\\x";
            out += digits[u >> 4];
            out += digits[u & 15];
        } else {
            out += c;
        }
    }
    return out + (cut ? "\"..." : "\"");
}

void Refuse(const std::string& reason)
{
    throw EJavaPropertiesError(reason);
}

// Letters, digits and the given marks only, 1 to `longest` characters, not starting with "-".
void CheckName(std::string_view what, std::string_view value, std::string_view marks, size_t longest,
               std::string_view allowed)
{
    if (value.empty())
        Refuse("the " + std::string(what) + " is empty");
    for (const char c : value)
        if (!IsAsciiLetterOrDigit(c) && marks.find(c) == std::string_view::npos)
            Refuse("the " + std::string(what) + " " + Shown(value) + " holds a character other than " +
                   std::string(allowed));
    if (value.front() == '-')
        Refuse("the " + std::string(what) + " " + Shown(value) +
               " starts with \"-\", which mysqldump reads as an option");
    if (value.size() > longest)
        Refuse("the " + std::string(what) + " " + Shown(value) + " is longer than " + std::to_string(longest) +
               " characters");
}

bool IsDnsNameOrIPv4(std::string_view host)
{
    if (host.empty() || host.size() > 253)
        return false;
    size_t start = 0;
    while (true) {
        const size_t dot = std::min(host.find('.', start), host.size());
        const std::string_view label = host.substr(start, dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (const char c : label)
            if (!IsAsciiLetterOrDigit(c) && c != '-' && c != '_')
                return false;
        if (dot == host.size())
            return true;
        start = dot + 1;
    }
}

bool IsIPv6(std::string_view host)
{
    if (host.size() < 2 || host.size() > 45 || host.find(':') == std::string_view::npos)
        return false;
    for (const char c : host)
        if (!IsHexDigit(c) && c != ':' && c != '.')
            return false;
    return true;
}

bool IsPort(std::string_view port)
{
    if (port.empty() || port.size() > 5)
        return false;
    unsigned value = 0;
    for (const char c : port) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

// jdbc:mysql://host:port/name?options (an IPv6 host as [address]); each part may be missing
// or empty, and is then left at its default.
void ParseMySqlUrl(std::string_view url, TMySqlConnection& connection)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return;
    url.remove_prefix(scheme + 3);
    const std::string_view authority = url.substr(0, url.find_first_of("/?"));
    size_t colon = authority.find(':');
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos)
            Refuse("the host of the JDBC URL " + Shown(authority) + " has no closing \"]\"");
        connection.Host = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] != ':')
            Refuse("the host of the JDBC URL " + Shown(authority) + " has more after its \"]\"");
        colon = close + 1 < authority.size() ? close + 1 : std::string_view::npos;
    } else if (!authority.substr(0, colon).empty()) {
        connection.Host = authority.substr(0, colon);
    }
    if (colon != std::string_view::npos && colon + 1 < authority.size())
        connection.Port = authority.substr(colon + 1);
    url.remove_prefix(authority.size());
    if (!url.empty() && url.front() == '/') {
        const std::string_view name = url.substr(1, url.find('?') - 1);
        if (!name.empty())
            connection.Database = name;
    }
}

// name="value": inside the quotes MySQL reads \\ and \" as escapes.
std::string OptionLine(std::string_view name, std::string_view value)
{
    std::string line(name);
    line += "=\"";
    for (const char c : value) {
        switch (c) {
        case '\0':
            Refuse("the MySQL option " + std::string(name) + " cannot hold a NUL character");
            break;
        case '\n':
        case '\r':
            Refuse("the MySQL option " + std::string(name) + " holds a line break");
            break;
        case '\\':
            line += "\\\\";
            break;
        case '"':
            line += "\\\"";
            break;
        default:
            line += c;
        }
    }
    line += "\"\n";
    if (line.size() > MaxMySqlOptionLine)
        Refuse("the MySQL option " + std::string(name) + " takes " + std::to_string(line.size()) +
               " bytes as written; a line of the option file holds at most " + std::to_string(MaxMySqlOptionLine));
    return line;
}
} // namespace

TCommandLine::TCommandLine(std::vector<std::string> args) : _args(std::move(args)) {}

std::string TCommandLine::SourceDir() const
{
    return _args.size() > 0 ? _args[0] : std::string();
}

std::string TCommandLine::DestDir() const
{
    return _args.size() > 1 ? _args[1] : std::string();
}

bool TCommandLine::HasSwitch(std::string_view name) const
{
    for (const std::string& arg : _args)
        if (StartsWithOptionMark(arg) && SystemText().CompareTextIgnoreCase(std::string_view(arg).substr(1), name) == 0)
            return true;
    return false;
}

std::string TCommandLine::OptionValue(std::string_view name) const
{
    for (size_t i = 0; i < _args.size(); ++i) {
        const std::string_view arg = _args[i];
        if (!StartsWithOptionMark(arg) || arg.size() < name.size() + 1 ||
            SystemText().CompareTextIgnoreCase(arg.substr(1, name.size()), name) != 0)
            continue;
        if (arg.size() > name.size() + 1) {
            std::string_view rest = arg.substr(name.size() + 1);
            if (rest.front() == ':')
                rest.remove_prefix(1);
            return std::string(rest);
        }
        if (i + 1 < _args.size() && !StartsWithOptionMark(_args[i + 1]))
            return _args[i + 1];
        return {};
    }
    return {};
}

std::string GetProductWord(const TCommandLine& cmd)
{
    return cmd.IsBrindlePost() ? "Brindle Post" : "Kestrin";
}

std::string GetUninstallKey(const TCommandLine& cmd)
{
    return std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") +
           (cmd.IsBrindlePost() ? "Brindle Post_is1" : "Kestrin Server_is1");
}

std::string GetWebAppName(const TCommandLine& cmd)
{
    return cmd.IsBrindlePost() ? "server" : "kestrin";
}

std::string GetDefaultTableGroup(const TCommandLine& cmd)
{
    return cmd.IsBrindlePost() ? "bp" : "ks";
}

std::string GetDbPropertiesFileName(const TCommandLine& cmd, const std::string& sourceDir)
{
    return sourceDir + "\\tomcat\\webapps\\" + GetWebAppName(cmd) + "\\WEB-INF\\db.properties";
}

bool UsesPostgres(const TCommandLine& cmd, const std::string& sourceDir)
{
    bool result = true;
    try {
        const TJavaProperties properties = TJavaProperties::Load(GetDbPropertiesFileName(cmd, sourceDir));
        for (const TJavaProperties::TEntry& entry : properties.Entries())
            if (AsciiLower(entry.Key) == AdapterKey)
                result = AsciiLower(Trim(entry.Value)) != "mysql";
    } catch (const std::exception& e) {
        TLogger::Fine(std::string("get db.properties error - ") + e.what());
    }
    return result;
}

TMySqlConnection MySqlConnectionOf(const TJavaProperties& properties)
{
    TMySqlConnection connection;
    ParseMySqlUrl(properties.Value(UrlKey).value_or(""), connection);
    const std::string user = properties.Value(UserKey).value_or("");
    if (!user.empty())
        connection.User = user;
    connection.Password = properties.Value(PasswordKey).value_or("");

    CheckName("database name", connection.Database, "_$-", 64, "ASCII letters, digits, \"_\", \"$\" and \"-\"");
    if (!IsDnsNameOrIPv4(connection.Host) && !IsIPv6(connection.Host))
        Refuse("the host " + Shown(connection.Host) + " is neither a DNS name nor an IP address");
    if (!IsPort(connection.Port))
        Refuse("the port " + Shown(connection.Port) + " is not a number from 1 to 65535");
    CheckName("user", connection.User, "_-.$@", 80, "ASCII letters, digits, \"_\", \"-\", \".\", \"$\" and \"@\"");
    if (connection.Password.find('\0') != std::string::npos)
        Refuse("the password holds a NUL character");
    if (connection.Password.find_first_of("\r\n") != std::string::npos)
        Refuse("the password holds a line break");
    // Every line of the option file is checked against its length as it is written.
    MySqlClientOptions(connection);
    return connection;
}

std::string MySqlClientOptions(const TMySqlConnection& connection)
{
    return "[client]\n" + OptionLine("host", connection.Host) + OptionLine("port", connection.Port) +
           OptionLine("user", connection.User) + OptionLine("password", connection.Password);
}

std::string MySqlClientOptions(const TJavaProperties& properties)
{
    return MySqlClientOptions(MySqlConnectionOf(properties));
}

std::string MySqlDatabaseName(const TJavaProperties& properties)
{
    return MySqlConnectionOf(properties).Database;
}
