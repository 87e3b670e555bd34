#include "InstallationFactsUnit.h"

#include "LoggerUnit.h"
#include "PlatformText.h"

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

struct TMySqlUrl {
    std::string Host = "localhost";
    std::string Port = "3306";
    std::string Database = "kestrin";
};

// jdbc:mysql://host:port/name?options; each part may be missing or empty.
TMySqlUrl ParseMySqlUrl(std::string_view url)
{
    TMySqlUrl result;
    const size_t scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return result;
    url.remove_prefix(scheme + 3);
    const std::string_view authority = url.substr(0, url.find_first_of("/?"));
    const size_t colon = authority.find(':');
    if (!authority.substr(0, colon).empty())
        result.Host = authority.substr(0, colon);
    if (colon != std::string_view::npos && colon + 1 < authority.size())
        result.Port = authority.substr(colon + 1);
    url.remove_prefix(authority.size());
    if (!url.empty() && url.front() == '/') {
        const std::string_view name = url.substr(1, url.find('?') - 1);
        if (!name.empty())
            result.Database = name;
    }
    return result;
}

// name="value": inside the quotes MySQL reads \\ and \" as escapes, and a line
// break only as \n or \r.
std::string OptionLine(std::string_view name, std::string_view value)
{
    std::string line(name);
    line += "=\"";
    for (const char c : value) {
        switch (c) {
        case '\0':
            throw EJavaPropertiesError("The MySQL option " + std::string(name) + " cannot hold a NUL character.");
        case '\\':
            line += "\\\\";
            break;
        case '"':
            line += "\\\"";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
    return line + "\"\n";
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

std::string MySqlClientOptions(const TJavaProperties& properties)
{
    const TMySqlUrl url = ParseMySqlUrl(properties.Value(UrlKey).value_or(""));
    std::string user = properties.Value(UserKey).value_or("");
    if (user.empty())
        user = "root";
    return "[client]\n" + OptionLine("host", url.Host) + OptionLine("port", url.Port) + OptionLine("user", user) +
           OptionLine("password", properties.Value(PasswordKey).value_or(""));
}

std::string MySqlDatabaseName(const TJavaProperties& properties)
{
    return ParseMySqlUrl(properties.Value(UrlKey).value_or("")).Database;
}
