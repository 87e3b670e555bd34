// What the Updater knows about the installation it upgrades: its command line
// (two positional directories, the bp switch, the custom option) and whether the
// old installation keeps its data in MySQL or PostgreSQL.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TCommandLine {
public:
    // The process arguments after the program name, UTF-8.
    explicit TCommandLine(std::vector<std::string> args);

    // Argument 1: the old installation's root; empty when missing.
    std::string SourceDir() const;
    // Argument 2: the new installation's root; empty when missing.
    std::string DestDir() const;
    // Any argument that is "-" or "/" and the name, ignoring case, wherever it stands.
    bool HasSwitch(std::string_view name) const;
    // The value of the first argument naming the option: /namevalue, /name:value, or
    // /name followed by an argument that starts with neither "-" nor "/". Empty when absent.
    std::string OptionValue(std::string_view name) const;

    // The bp switch: the old installation is Brindle Post.
    bool IsBrindlePost() const { return HasSwitch("bp"); }
    // The custom option: the edition whose table list the conversion uses.
    std::string Custom() const { return OptionValue("custom"); }

private:
    std::vector<std::string> _args;
};

// "Brindle Post" with the bp switch, else "Kestrin".
std::string GetProductWord(const TCommandLine& cmd);
// The old version's uninstall key below HKEY_LOCAL_MACHINE.
std::string GetUninstallKey(const TCommandLine& cmd);
// "server" with the bp switch, else "kestrin".
std::string GetWebAppName(const TCommandLine& cmd);
// "bp" with the bp switch, else "ks".
std::string GetDefaultTableGroup(const TCommandLine& cmd);

// True unless the old installation's db.properties names the MySQL adapter; the
// last adapter line decides, its value trimmed and compared ignoring case. A file
// that cannot be read is logged ("get db.properties error - %s") and the answer
// reached so far (PostgreSQL when none) is returned. Never throws.
bool UsesPostgres(const TCommandLine& cmd, const std::string& sourceDir);
