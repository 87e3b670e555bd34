// What the Updater knows about the installation it upgrades: its command line
// (two positional directories, the bp switch, the custom option), whether the old
// installation keeps its data in MySQL or PostgreSQL, and its MySQL connection.
#pragma once

#include "JavaProperties.h"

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

// The old web application's db.properties: sourceDir + "\tomcat\webapps\" + the web
// application folder + "\WEB-INF\db.properties".
std::string GetDbPropertiesFileName(const TCommandLine& cmd, const std::string& sourceDir);

// True unless the old installation's db.properties, read as Java reads it, names the
// MySQL adapter: the last torque.database.maindb.adapter key (its letter case ignored)
// decides, its value trimmed and compared ignoring case. A file that cannot be read,
// or one that Java would refuse, is logged ("get db.properties error - %s") and
// PostgreSQL is assumed. Never throws.
bool UsesPostgres(const TCommandLine& cmd, const std::string& sourceDir);

// How the Updater hands the old MySQL connection to xml-backup.bat without passing
// it through cmd: MySqlClientOptions is written beside the script under this name,
// the database name goes into this environment variable, and the file is deleted
// once the script has ended.
constexpr const char* MySqlClientOptionsFileName = "mysql-client.cnf";
constexpr const char* MySqlDatabaseVariable = "KS_DB_NAME";

// A MySQL option file (UTF-8) with the connection that db.properties gives the web
// application: a [client] group with host, port, user and password, each double-quoted
// with the escapes MySQL reads there. Host and port come from the JDBC URL
// (torque.dsfactory.maindb.connection.url, jdbc:mysql://host:port/name?options), user
// and password from torque.dsfactory.maindb.connection.user and .password; missing or
// empty ones default to localhost, 3306 and root, the password to empty. Throws
// EJavaPropertiesError for a value holding a NUL character, which no option file can.
std::string MySqlClientOptions(const TJavaProperties& properties);
// The database named by that JDBC URL; "kestrin" when it names none.
std::string MySqlDatabaseName(const TJavaProperties& properties);
