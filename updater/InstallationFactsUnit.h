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
// it through cmd: MySqlClientOptions is written under this name into a folder that only the
// administrators reach, made for the one dump, its path goes into KS_DB_OPTIONS and the
// database name into KS_DB_NAME, and the folder is deleted once the script has ended.
constexpr const char* MySqlClientOptionsFileName = "mysql-client.cnf";
constexpr const char* MySqlOptionsVariable = "KS_DB_OPTIONS";
constexpr const char* MySqlDatabaseVariable = "KS_DB_NAME";

// The connection that db.properties gives the web application. Host, port and database
// come from the JDBC URL (torque.dsfactory.maindb.connection.url,
// jdbc:mysql://host:port/name?options, an IPv6 host in brackets), user and password from
// torque.dsfactory.maindb.connection.user and .password; missing or empty ones default to
// localhost, 3306, kestrin and root, the password to empty.
struct TMySqlConnection {
    std::string Host = "localhost";
    std::string Port = "3306";
    std::string Database = "kestrin";
    std::string User = "root";
    std::string Password;
};

// The connection of db.properties, refused with EJavaPropertiesError (the reason, never the
// password) when a value is one the elevated Updater does not hand on. db.properties may be
// written by people who may not run programs as an administrator, and the database name
// reaches a command line:
// - the database: 1 to 64 ASCII letters, digits, "_", "$" and "-", not starting with "-"
//   (which mysqldump would read as an option);
// - the host: a DNS name or IPv4 address (labels of ASCII letters, digits, "-" and "_",
//   joined by dots, at most 253 characters) or an IPv6 address (hexadecimal digits, ":" and
//   ".");
// - the port: 1 to 5 digits, 1 to 65535;
// - the user: 1 to 80 ASCII letters, digits, "_", "-", ".", "$" and "@", not starting with "-";
// - the password: anything but a NUL character or a line break, and short enough for one
//   line of an option file (MaxMySqlOptionLine).
TMySqlConnection MySqlConnectionOf(const TJavaProperties& properties);

// MySQL reads an option file in pieces of at most 4094 bytes, and takes the rest of a longer
// line for a line of its own (an option, a [group] or an !include); every line written
// stays within this many bytes, its line break included.
constexpr size_t MaxMySqlOptionLine = 4000;

// A MySQL option file (UTF-8) with a [client] group of host, port, user and password, each
// double-quoted with the escapes MySQL reads there. Throws EJavaPropertiesError for a value
// that MySqlConnectionOf refuses.
std::string MySqlClientOptions(const TMySqlConnection& connection);
std::string MySqlClientOptions(const TJavaProperties& properties);
// The database named by the JDBC URL; "kestrin" when it names none. Throws as
// MySqlConnectionOf does.
std::string MySqlDatabaseName(const TJavaProperties& properties);
