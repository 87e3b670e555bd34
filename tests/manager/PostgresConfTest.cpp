/*
 * Checks how the database's port and configuration file are found. The port is read from the text
 * of postgresql.conf, with 5432 as the result when no usable setting decides, and the path of that
 * file is taken from the -D option of the service's command line. Both work on plain strings here,
 * so neither a server nor a service is needed.
 */
#include "PostgresConf.h"

#include <gtest/gtest.h>

namespace {
const TCp1252Text cp1252;

TEST(PostgresConfTest, PortAsTheServerReadsIt)
{
    struct Row {
        const char* Case;
        const char* Text;
        int Port;
        // A part of the problem text; empty when there is none.
        const char* Problem;
    };
    const Row rows[] = {
        {"no setting", "listen_addresses = '*'\nmax_connections = 100\n", 5432, ""},
        {"empty file", "", 5432, ""},
        {"plain", "port = 5433\n", 5433, ""},
        {"no blanks", "port=5434", 5434, ""},
        {"no equals sign", "port 5435\n", 5435, ""},
        {"quoted", "port = '5436'\n", 5436, ""},
        {"trailing comment", "port = 5437\t\t# (change requires restart)\n", 5437, ""},
        {"CR LF lines", "max_connections = 100\r\nport = 5438\r\n", 5438, ""},
        {"commented out, as shipped", "#port = 5433\t\t\t\t# (change requires restart)\n", 5432, ""},
        {"indented comment", "   # port = 5433\n", 5432, ""},
        {"name in capitals", "PORT = 5439\n", 5439, ""},
        {"last setting wins", "port = 5433\nport = 6543\n", 6543, ""},
        {"a similar name is another setting", "port_range = 7000\nsuperport = 7001\n", 5432, ""},
        {"port in a comment of another line", "max_connections = 100 # port = 7002\n", 5432, ""},
        {"not a number", "port = fast\n", 5432, "line 1: \"fast\" is not a port"},
        {"zero", "\nport = 0\n", 5432, "line 2: \"0\""},
        {"too large", "port = 65536\n", 5432, "\"65536\""},
        {"empty value", "port = \n", 5432, "\"\""},
        {"sign", "port = +5433\n", 5432, "\"+5433\""},
        {"unclosed quote", "port = '5433\n", 5432, ""},
        {"a good setting after a bad one", "port = x\nport = 5440\n", 5440, ""},
        {"a bad setting after a good one", "port = 5440\nport = x\n", 5432, "line 2"},
    };
    const TResourceStrings empty(cp1252);
    for (const Row& row : rows) {
        const TPostgresPort port = ReadPostgresPort(row.Text, empty);
        EXPECT_EQ(port.Port, row.Port) << row.Case;
        // An empty string is found in every text, so a row that expects no problem needs the exact
        // comparison instead of the search.
        if (*row.Problem)
            EXPECT_NE(port.Problem.find(row.Problem), std::string::npos) << row.Case << ": " << port.Problem;
        else
            EXPECT_EQ(port.Problem, "") << row.Case;
    }
}

TEST(PostgresConfTest, DataFolderFromTheServiceCommandLine)
{
    struct Row {
        const char* CommandLine;
        const char* ConfPath;
    };
    const Row rows[] = {
        {R"("C:\Kestrin\pgsql\bin\pg_ctl.exe" runservice -N "pgsql" -D "C:\Kestrin Data\pgsql\data" -w)",
         R"(C:\Kestrin Data\pgsql\data\postgresql.conf)"},
        {R"(C:\K\pgsql\bin\pg_ctl.exe runservice -N pgsql -D C:\K\data\ -w)", R"(C:\K\data\postgresql.conf)"},
        {R"("C:\K\pgsql\bin\pg_ctl.exe" runservice -D"C:\K\my data" -N "pgsql")", R"(C:\K\my data\postgresql.conf)"},
        {R"("C:\K\pgsql\bin\pg_ctl.exe" runservice -N "pgsql")", R"(C:\K\manager\..\pgsql\data\postgresql.conf)"},
        // A -D inside a quoted path is part of that path, not the option.
        {R"("C:\K -D x\pg_ctl.exe" runservice -N "pgsql")", R"(C:\K\manager\..\pgsql\data\postgresql.conf)"},
        {"", R"(C:\K\manager\..\pgsql\data\postgresql.conf)"},
    };
    // The second argument is the manager's own folder with its final backslash. Without a -D
    // option the data folder is assumed beside it, and the ".." stays in the path unresolved.
    for (const Row& row : rows)
        EXPECT_EQ(PostgresConfPath(row.CommandLine, "C:\\K\\manager\\"), row.ConfPath) << row.CommandLine;
}
} // namespace
