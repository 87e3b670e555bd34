#include "InstallationFactsUnit.h"

#include "FileNames.h"
#include "LoggerUnit.h"
#include "PlatformText.h"

#include <cstdio>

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

bool UsesPostgres(const TCommandLine& cmd, const std::string& sourceDir)
{
    bool result = true;
    try {
        const std::string fileName =
            sourceDir + "\\tomcat\\webapps\\" + GetWebAppName(cmd) + "\\WEB-INF\\db.properties";
        std::FILE* file = OpenFile(fileName, "rb");
        if (!file)
            throw std::runtime_error("Cannot open file \"" + fileName + "\". " + LastErrorText());
        std::string content;
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            content.append(chunk, got);
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        if (failed)
            throw std::runtime_error("Cannot read file \"" + fileName + "\".");
        size_t start = 0;
        while (start < content.size()) {
            size_t end = content.find_first_of("\r\n", start);
            if (end == std::string::npos)
                end = content.size();
            const std::string line =
                SystemText().AnsiToUtf8(Trim(std::string_view(content).substr(start, end - start)));
            start = end + 1;
            if (AsciiLower(line).compare(0, AdapterKey.size(), AdapterKey) != 0)
                continue;
            const size_t equals = line.find('=');
            const std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
            // The properties format allows blanks around "="; "adapter = mysql" means MySQL too.
            result = AsciiLower(Trim(value)) != "mysql";
        }
    } catch (const std::exception& e) {
        TLogger::Fine(std::string("get db.properties error - ") + e.what());
    }
    return result;
}
