/*
 * Checks the command line parser and the status report built from service states. The parser tests
 * turn argument lists into a TCommand and look at its kind, options and refusal text. The report
 * tests build TServiceStatus values by hand and pass them to the exit code, text and JSON
 * functions, so no service is queried and no port is opened. The exit code and the "ok" member of
 * the JSON have to agree for the same services.
 */
#include "CommandLine.h"
#include "StatusReport.h"

#include <gtest/gtest.h>

namespace {
const TCp1252Text cp1252;

TEST(CommandLineTest, ArgumentsSelectTheCommandOrLeaveTheWindow)
{
    // The defaults let a row name only what differs from a plain command: all services, no JSON
    // and no file.
    struct Row {
        std::vector<std::string> Args;
        TCommandKind Kind;
        TServiceChoice Services = scAll;
        bool Json = false;
        std::string File;
    };
    // The first argument decides: "/BackGround" followed by "/status" still opens the window, and
    // so does an unknown word, without an error. Commands, options and service names match in any
    // letter case, while a file name is kept as given, blanks included.
    const Row rows[] = {
        {{}, ckWindow},
        {{"/background"}, ckWindow},
        {{"/BackGround", "/status"}, ckWindow},
        {{"/lang_probe"}, ckWindow},
        {{"whatever"}, ckWindow},
        {{"/?"}, ckHelp},
        {{"/HELP"}, ckHelp},
        {{"/status"}, ckStatus},
        {{"/Status", "/JSON"}, ckStatus, scAll, true},
        {{"/start"}, ckStart},
        {{"/START", "Web"}, ckStart, scWeb},
        {{"/stop", "db"}, ckStop, scDatabase},
        {{"/restart", "ALL"}, ckRestart, scAll},
        {{"/backup", "C:\\backups\\nightly data.sql"}, ckBackup, scAll, false, "C:\\backups\\nightly data.sql"},
        {{"/Diagnostics", "report.txt"}, ckDiagnostics, scAll, false, "report.txt"},
    };
    const TResourceStrings strings(cp1252);
    for (const Row& row : rows) {
        // Names the row's arguments in each failure message, since the rows have no titles.
        SCOPED_TRACE(testing::PrintToString(row.Args));
        const TCommand command = ParseCommandLine(row.Args, strings);
        EXPECT_EQ(command.Kind, row.Kind) << command.Problem;
        EXPECT_EQ(command.Services, row.Services);
        EXPECT_EQ(command.Json, row.Json);
        EXPECT_EQ(command.File, row.File);
    }
}

TEST(CommandLineTest, WrongArgumentsToACommandAreRefusedWithTheReason)
{
    struct Row {
        std::vector<std::string> Args;
        const char* Problem;
    };
    // An option is accepted once, so the second "/json" is the unexpected one. An empty file name
    // is treated like a missing one, and of two file names the extra one is reported. After "/stop
    // web" the word "db" is refused, so two services cannot be listed.
    const Row rows[] = {
        {{"/status", "/xml"}, "Unexpected argument: /xml"},
        {{"/status", "/json", "/json"}, "Unexpected argument: /json"},
        {{"/start", "tomcat"}, "Unknown service \"tomcat\": use web, db or all."},
        {{"/stop", "web", "db"}, "Unexpected argument: db"},
        {{"/backup"}, "/backup needs the name of the file to write."},
        {{"/backup", ""}, "/backup needs the name of the file to write."},
        {{"/diagnostics"}, "/diagnostics needs the name of the file to write."},
        {{"/backup", "a.sql", "b.sql"}, "Unexpected argument: b.sql"},
    };
    const TResourceStrings strings(cp1252);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.Args));
        const TCommand command = ParseCommandLine(row.Args, strings);
        // A refused command loses its own kind and becomes ckUsage, with the reason in Problem.
        EXPECT_EQ(command.Kind, ckUsage);
        EXPECT_EQ(command.Problem, row.Problem);
    }
}

TServiceStatus Service(const char* name, const char* role, int state, std::vector<TPortStatus> ports)
{
    // The state is the Windows service state code: 1 stopped, 2 start pending, 4 running. The
    // tests use -1 for a service that is not installed.
    return {name, role, state, std::move(ports)};
}

// Only a running service whose every asked port answers counts; a port nobody could ask (the
// service is not running, or server.xml names none) never makes a service look ready.
TEST(StatusReportTest, TheExitCodeIsSuccessOnlyWhenBothServicesRunAndAnswer)
{
    // The fields are the role, the port number, whether it was probed, whether it answered, and
    // the problem text.
    const TPortStatus http{"HTTP", 8080, true, true, ""};
    const TPortStatus silent{"HTTPS", 8443, true, false, "timed out"};
    const TPortStatus notAsked{"HTTP", 8080, false, false, ""};
    const TPortStatus pg{"PostgreSQL", 5432, true, true, ""};
    struct Row {
        const char* Case;
        std::vector<TServiceStatus> Services;
        int ExitCode;
    };
    // One silent port spoils a service even when its other port answers, as with 8080 answering
    // and 8443 timed out. An empty service list is a failure too; a check that merely looked for a
    // bad service would wrongly pass it.
    const Row rows[] = {
        {"both answer", {Service("Tomcat8", "web", 4, {http}), Service("pgsql", "db", 4, {pg})}, ecSuccess},
        {"one port silent",
         {Service("Tomcat8", "web", 4, {http, silent}), Service("pgsql", "db", 4, {pg})},
         ecFailure},
        {"web stopped", {Service("Tomcat8", "web", 1, {notAsked}), Service("pgsql", "db", 4, {pg})}, ecFailure},
        {"starting", {Service("Tomcat8", "web", 2, {notAsked}), Service("pgsql", "db", 4, {pg})}, ecFailure},
        {"no port known", {Service("Tomcat8", "web", 4, {}), Service("pgsql", "db", 4, {pg})}, ecFailure},
        {"not installed", {Service("Tomcat8", "web", -1, {}), Service("pgsql", "db", 4, {pg})}, ecFailure},
        {"nothing", {}, ecFailure},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Case);
        EXPECT_EQ(StatusExitCode(row.Services), row.ExitCode);
        // rfind with position 0 can match only at the start, so this is a "starts with" test: the
        // JSON must open with the verdict that the exit code gives.
        EXPECT_EQ(StatusJson(row.Services).rfind(row.ExitCode == ecSuccess ? "{\"ok\":true," : "{\"ok\":false,", 0), 0u);
    }
}

TEST(StatusReportTest, TextAndJsonSayEachServiceAndPort)
{
    // The problem text holds quotes and a line feed on purpose, to show how each format treats
    // them.
    const std::vector<TServiceStatus> services = {
        Service("Tomcat8", "web", 4, {{"HTTP", 8080, true, true, ""}, {"HTTPS", 8443, true, false, "refused \"x\"\n"}}),
        Service("pgsql", "db", 1, {{"PostgreSQL", 5432, false, false, ""}}),
    };
    const TResourceStrings strings(cp1252);
    // The text report passes the problem through unchanged, so its line feed stands before the
    // line's own CR LF. A port of the stopped service is listed as not probed, not as failing.
    EXPECT_EQ(StatusText(services, strings),
              "Tomcat8: running\r\n  HTTP 8080: answering\r\n  HTTPS 8443: not answering: refused \"x\"\n\r\n"
              "pgsql: stopped\r\n  PostgreSQL 5432: not probed\r\n");
    EXPECT_EQ(StatusJson(services),
              "{\"ok\":false,\"services\":["
              "{\"name\":\"Tomcat8\",\"role\":\"web\",\"state\":\"running\",\"stateCode\":4,\"ready\":false,\"ports\":["
              "{\"role\":\"HTTP\",\"port\":8080,\"probed\":true,\"answering\":true},"
              "{\"role\":\"HTTPS\",\"port\":8443,\"probed\":true,\"answering\":false,"
              "\"problem\":\"refused \\\"x\\\"\\u000a\"}]},"
              "{\"name\":\"pgsql\",\"role\":\"db\",\"state\":\"stopped\",\"stateCode\":1,\"ready\":false,\"ports\":["
              "{\"role\":\"PostgreSQL\",\"port\":5432,\"probed\":false,\"answering\":false}]}]}\r\n");
    // A running service without ports gets a line saying so, which explains why it is not ready.
    EXPECT_EQ(StatusText({Service("Tomcat8", "web", 4, {})}, strings), "Tomcat8: running\r\n  no port known to ask\r\n");
    // State 9 has no name, so the text shows the number and leaves out the line about ports. The
    // JSON says "unknown" and keeps the number in stateCode.
    EXPECT_EQ(StatusText({Service("Tomcat8", "web", 9, {})}, strings), "Tomcat8: in state 9\r\n");
    EXPECT_NE(StatusJson({Service("Tomcat8", "web", 9, {})}).find("\"state\":\"unknown\",\"stateCode\":9"),
              std::string::npos);
}
} // namespace
