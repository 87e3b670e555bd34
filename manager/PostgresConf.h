// Where the database server listens: its port in postgresql.conf, and where that file lies.
#pragma once

#include "ResourceStrings.h"

#include <string>
#include <string_view>

// PostgreSQL's port when postgresql.conf does not set one.
constexpr int DefaultPostgresPort = 5432;

struct TPostgresPort {
    int Port = DefaultPostgresPort;
    // Why the setting could not be used (the line and its value); empty when it could. The port
    // then stays the default, which is also where a server that refused the value is not.
    std::string Problem;
};

// The port that postgresql.conf's text sets, as the server reads it: "name = value" or
// "name value", the name in any case, the value bare or in single quotes, "#" starting a comment,
// the last setting winning. A value that is not a whole number from 1 to 65535 is reported.
TPostgresPort ReadPostgresPort(std::string_view confText, const TResourceStrings& strings);

// The data folder that the pgsql service's command line names with -D ("-D folder", "-D
// \"folder\"" or "-D\"folder\""); empty when it names none.
std::string DataFolderFromCommandLine(std::string_view commandLine);

// postgresql.conf of the installation: in the service's data folder, else in "..\pgsql\data"
// beside `managerFolder` (which ends with a backslash).
std::string PostgresConfPath(std::string_view serviceCommandLine, const std::string& managerFolder);
