#include "DiagnosticsReport.h"
#include "FailureReason.h"

#include <gtest/gtest.h>

namespace {
const TCp1252Text cp1252;

// Handed to ExplainFailure as its source of system messages, so the expected wording doesn't
// depend on the language of Windows. Codes 1 and 1067, also used below, get an empty text.
std::string SystemText(uint32_t code)
{
    switch (code) {
    case 0:
        return "The operation completed successfully.";
    case 1066:
        return "The service has returned a service-specific error code.";
    default:
        return "";
    }
}

// A log that was read without trouble: the empty last field means no read error. With no lines as
// well, it counts as an empty log, not an unreadable one.
TReasonLog Log(std::string path, std::vector<std::string> lines)
{
    return {std::move(path), {std::move(lines), false, ""}};
}

bool Contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// Every line gets its LF, the last one too, so a check can include "\n" to pin where a line ends:
// "exit code: 3\n" would not match a code of 31.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST(FailureReasonTest, ExitCodesCausesAndMarkedLinesOfAFailedStart)
{
    const TResourceStrings strings(cp1252);
    const std::string bind = "Caused by: java.net.BindException: Address already in use: bind";
    // 1066 is the Windows code saying that the service reported its own error, which makes the
    // second number, 3, meaningful. Only the second log holds a cause.
    const TFailureReason reason = ExplainFailure(
        {1066, 3},
        {Log(R"(C:\Kestrin\tomcat\logs\commons-daemon.2026-12-15.log)",
             {"[2026-12-15 18:02:09] [info]  [ 3144] Commons Daemon procrun (1.3.1.0 64-bit) started"}),
         Log(R"(C:\Kestrin\tomcat\logs\catalina.2026-12-15.log)",
             {"15-Dec-2026 18:02:11.402 INFO [main] Initializing ProtocolHandler [\"http-nio-8080\"]", bind})},
        strings, SystemText);
    // Stops the test here when the count is wrong, because the next lines index into Causes.
    ASSERT_EQ(1u, reason.Causes.size());
    EXPECT_EQ(lcPortInUse, reason.Causes[0].Kind);
    EXPECT_EQ(bind, reason.Causes[0].Line);
    EXPECT_FALSE(LooksStoppedFromOutside({1066, 3}, reason));

    const std::string text = Joined(FailureReasonLines(reason, strings));
    EXPECT_TRUE(Contains(text, "Exit code 1066: The service has returned a service-specific error code.\n"));
    EXPECT_TRUE(Contains(text, "The service's own exit code: 3\n"));
    // The string table is empty, so the built-in default text is the one shown.
    EXPECT_TRUE(Contains(text, LogCauseText(lcPortInUse).Default));
    // The line that gave the cause carries the mark, while an ordinary log line is indented by
    // three spaces.
    EXPECT_TRUE(Contains(text, std::string(CauseLineMark) + bind + "\n"));
    EXPECT_TRUE(Contains(text, "   15-Dec-2026 18:02:11.402 INFO"));
    EXPECT_TRUE(Contains(text, R"(Last lines of C:\Kestrin\tomcat\logs\catalina.2026-12-15.log:)"));
}

TEST(FailureReasonTest, ACauseSeenTwiceIsExplainedOnceWithItsLatestLine)
{
    const TResourceStrings strings(cp1252);
    // Lines one and three are the same cause, line two another, so three lines give two causes.
    // The port cause comes first but keeps its later line, the one with 8443.
    const TFailureReason reason =
        ExplainFailure({1, 0},
                       {Log("a.log", {"java.net.BindException: Address already in use: bind 8080",
                                      "java.io.IOException: Keystore was tampered with, or password was incorrect",
                                      "java.net.BindException: Address already in use: bind 8443"})},
                       strings, SystemText);
    ASSERT_EQ(2u, reason.Causes.size());
    EXPECT_EQ(lcPortInUse, reason.Causes[0].Kind);
    EXPECT_TRUE(Contains(reason.Causes[0].Line, "8443"));
    EXPECT_EQ(lcKeystore, reason.Causes[1].Kind);
    // Exit code 1 has no service-specific line.
    EXPECT_EQ(1u, reason.ExitCodeLines.size());
}

// Both conditions are needed: the full disk fails the check despite exit code 0, and code 1067
// fails it although the log is quiet.
TEST(FailureReasonTest, StoppedFromOutsideOnlyWithExitCodeZeroAndNoCause)
{
    const TResourceStrings strings(cp1252);
    const TReasonLog quiet = Log("catalina.log", {"INFO [main] Server startup in [1502] milliseconds"});
    const TReasonLog full = Log("catalina.log", {"java.io.IOException: No space left on device"});
    EXPECT_TRUE(LooksStoppedFromOutside({0, 0}, ExplainFailure({0, 0}, {quiet}, strings, SystemText)));
    EXPECT_FALSE(LooksStoppedFromOutside({0, 0}, ExplainFailure({0, 0}, {full}, strings, SystemText)));
    EXPECT_FALSE(LooksStoppedFromOutside({1067, 0}, ExplainFailure({1067, 0}, {quiet}, strings, SystemText)));
}

TEST(FailureReasonTest, LogsThatAreMissingEmptyOrUnreadableAreSaid)
{
    const TResourceStrings strings(cp1252);
    const TFailureReason none = ExplainFailure({1, 0}, {}, strings, SystemText);
    const std::string noneText = Joined(FailureReasonLines(none, strings));
    EXPECT_TRUE(Contains(noneText, "No known cause was found in the logs."));
    EXPECT_TRUE(Contains(noneText, "No log file of this service was found."));

    // No lines but an error text: this log must be reported as unreadable, while stderr.log, with
    // no lines and no error, is reported as empty. One doesn't hide the other.
    TReasonLog locked{"catalina.log", {{}, false, "Access is denied."}};
    const std::string text = Joined(
        FailureReasonLines(ExplainFailure({1, 0}, {locked, Log("stderr.log", {})}, strings, SystemText), strings));
    EXPECT_TRUE(Contains(text, "catalina.log could not be read: Access is denied."));
    EXPECT_TRUE(Contains(text, "stderr.log is empty."));
}

TEST(FailureReasonTest, OnlyAStopThatNoCommandOfOursExplainsIsOneOnItsOwn)
{
    // Previous and State use the Windows service states: 1 stopped, 2 start pending, 3 stop
    // pending, 4 running. Negative numbers stand for no usable state. Only a move from 3 or 4 to 1
    // with both flags false counts as a stop on its own.
    struct Row {
        int Previous;
        int State;
        bool Acting;
        bool Begun;
        bool OnItsOwn;
    };
    const Row rows[] = {
        {4, 1, false, false, true},  // running, then stopped
        {3, 1, false, false, true},  // a slow stop seen stopping, then stopped
        {4, 1, true, false, false},  // our stop still acting
        {4, 1, false, true, false},  // our stop began and ended between the checks
        {4, 1, true, true, false},
        {2, 1, false, false, false}, // a start that failed is the start's to report
        {-2, 1, false, false, false}, // the first check knows no earlier state
        {-1, 1, false, false, false},
        {4, 4, false, false, false},
        {4, 3, false, false, false}, // still stopping
        {4, -1, false, false, false}, // removed, not stopped
        {1, 1, false, false, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.OnItsOwn, StoppedOnItsOwn(row.Previous, row.State, row.Acting, row.Begun))
            << row.Previous << " -> " << row.State << " acting " << row.Acting << " begun " << row.Begun;
}

TDiagnosticsFacts FullFacts()
{
    TDiagnosticsFacts facts;
    facts.ManagerVersion.Value = "3.2.0.17";
    facts.WindowsVersion.Value = "6.2 build 9200";
    TServiceFacts web;
    web.Name = "Tomcat8";
    web.BinaryPath = R"("C:\Kestrin\tomcat\bin\tomcat8.exe" //RS//Tomcat8)";
    web.StartType = "automatic";
    web.Account = "LocalSystem";
    web.State = "stopped";
    web.ExitCodes = {1066, 3};
    TServiceFacts db;
    db.Name = "pgsql";
    db.Missing = "not installed";
    facts.Services = {web, db};
    facts.Ports = {{"Tomcat8", "HTTP", 8080, "java.exe (PID 1200, service Tomcat8)", "answering"},
                   {"pgsql", "PostgreSQL", 5432, "free", "not probed"}};
    facts.Jvm.Value = R"(C:\Kestrin\jre\bin\server\jvm.dll)";
    facts.JvmMs.Missing = "the value does not exist";
    facts.JvmMx.Value = "1024";
    facts.Options =
        std::vector<std::string>{"-Dcatalina.home=C:\\Kestrin\\tomcat", "-Djavax.net.ssl.keyStorePassword=s3cr3t-1",
                                 "-Ddb.PASS=s3cr3t-2", "-Dmail.smtp.pwd=s3cr3t-3", "-Xss512k"};
    facts.Logs = {Log(R"(C:\Kestrin\tomcat\logs\catalina.2026-12-15.log)",
                      {"15-Dec-2026 18:02:10.118 INFO [main] org.apache.catalina.startup.VersionLoggerListener.log "
                       "Command line argument: -Djavax.net.ssl.keyStorePassword=s3cr3t-4",
                       "15-Dec-2026 18:02:10.119 INFO [main] org.apache.catalina.startup.VersionLoggerListener.log "
                       "Command line argument: -Dkestrin.db.url=jdbc:postgresql://db:5432/kestrin?user=ks&password=s3cr3t-5",
                       "java.net.BindException: Address already in use: bind"})};
    return facts;
}

// Listed in the order the report must keep; the first report test compares positions along this
// array.
const char* const Sections[] = {
    "== Programs ==", "== Windows ==", "== Services ==", "== Ports ==", "== Java runtime and heap ==", "== Logs =="};

TEST(DiagnosticsReportTest, AReportWithEveryFactHoldsEverySectionAndNoPassword)
{
    const TResourceStrings strings(cp1252);
    const std::string report = DiagnosticsReportText(FullFacts(), strings);
    size_t previous = 0;
    for (const char* section : Sections) {
        const size_t at = report.find(section);
        ASSERT_NE(std::string::npos, at) << section;
        EXPECT_GE(at, previous) << section << " out of order";
        previous = at;
    }
    for (const char* part :
         {"Server Manager version: 3.2.0.17", "Windows version: 6.2 build 9200",
          R"(Binary path: "C:\Kestrin\tomcat\bin\tomcat8.exe" //RS//Tomcat8)", "Start type: automatic",
          "Account: LocalSystem", "State: stopped", "Exit code: 1066", "Service-specific exit code: 3",
          "pgsql: not available: not installed", "Tomcat8 HTTP 8080: java.exe (PID 1200, service Tomcat8); answering",
          "pgsql PostgreSQL 5432: free; not probed", "JvmMs: not available: the value does not exist", "JvmMx: 1024",
          "-Dcatalina.home=C:\\Kestrin\\tomcat", "-Djavax.net.ssl.keyStorePassword=********", "-Xss512k",
          ">> java.net.BindException", "Command line argument: -Djavax.net.ssl.keyStorePassword=********",
          "-Dkestrin.db.url=jdbc:postgresql://db:5432/kestrin?user=ks&password=********"})
        EXPECT_TRUE(Contains(report, part)) << part;
    EXPECT_FALSE(Contains(report, "s3cr3t"));
    for (size_t at = report.find('\n'); at != std::string::npos; at = report.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && report[at - 1] == '\r') << "a line without CR LF at " << at;
}

TEST(DiagnosticsReportTest, AReportWithNoFactsStillHoldsEverySectionSayingWhy)
{
    const TResourceStrings strings(cp1252);
    // Services, Ports and Logs stay empty and are given no reason, so the report must supply its
    // own wording for them, such as "no service was queried".
    TDiagnosticsFacts facts;
    facts.ManagerVersion.Missing = "the program has no version resource";
    facts.WindowsVersion.Missing = "GetVersionExW failed";
    facts.Jvm.Missing = facts.JvmMs.Missing = facts.JvmMx.Missing = "Access is denied.";
    // The reason for missing options has its own field beside the list, unlike the facts above,
    // which carry theirs inside.
    facts.OptionsMissing = "Access is denied.";
    const std::string report = DiagnosticsReportText(facts, strings);
    for (const char* section : Sections)
        EXPECT_TRUE(Contains(report, section)) << section;
    for (const char* part :
         {"Server Manager version: not available: the program has no version resource",
          "Windows version: not available: GetVersionExW failed", "not available: no service was queried",
          "not available: no port was read", "Jvm: not available: Access is denied.",
          "Options: not available: Access is denied.", "not available: no log file was found"})
        EXPECT_TRUE(Contains(report, part)) << part;
}

TEST(DiagnosticsReportTest, SecretOptionValuesAreMasked)
{
    struct Row {
        const char* Option;
        const char* Shown;
    };
    const Row rows[] = {
        {"-Djavax.net.ssl.trustStorePassword=changeit", "-Djavax.net.ssl.trustStorePassword=********"},
        {"-Dpassword=a=b", "-Dpassword=********"},
        {"-DDB_PWD=x", "-DDB_PWD=********"},
        {"-Dapi.secret=", "-Dapi.secret=********"},
        // A value that looks like a password under a harmless key is kept: only the key decides.
        {"-Dlogin.page=password.jsp", "-Dlogin.page=password.jsp"},
        {"-Xmx512m", "-Xmx512m"},
        {"-Dpassword", "-Dpassword"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.Shown, MaskSecrets(row.Option)) << row.Option;
}

// Lines as they reach the report: Tomcat's catalina log, JDBC URLs of PostgreSQL and MySQL, Procrun's
// options and service command lines, PostgreSQL's own log, and prose that only mentions passwords.
TEST(DiagnosticsReportTest, SecretsAreMaskedWhereverTheyStandInALine)
{
    const std::string tomcat =
        "15-Dec-2026 18:02:10.118 INFO [main] org.apache.catalina.startup.VersionLoggerListener.log "
        "Command line argument: ";
    struct Row {
        std::string Line;
        std::string Shown;
    };
    const Row rows[] = {
        // Tomcat lists every JVM argument, one a line; an argument may hold blanks.
        {tomcat + "-Djavax.net.ssl.keyStorePassword=changeit", tomcat + "-Djavax.net.ssl.keyStorePassword=********"},
        {tomcat + "-Dkestrin.keystore.passphrase=correct horse battery staple",
         tomcat + "-Dkestrin.keystore.passphrase=********"},
        {tomcat + "-Dcatalina.base=C:\\Kestrin\\tomcat", tomcat + "-Dcatalina.base=C:\\Kestrin\\tomcat"},
        {tomcat + "-Dkestrin.db.url=jdbc:postgresql://h/db?user=ks&password=secret",
         tomcat + "-Dkestrin.db.url=jdbc:postgresql://h/db?user=ks&password=********"},
        // JDBC URLs: query strings, user:password@host, ";" properties.
        {"jdbc:postgresql://localhost:5432/kestrin?user=ks&password=s3&cr3t&ssl=true&sslmode=require",
         "jdbc:postgresql://localhost:5432/kestrin?user=ks&password=********&ssl=true&sslmode=require"},
        {"postgresql://ks:s3cr3t@localhost:5432/kestrin", "postgresql://ks:********@localhost:5432/kestrin"},
        {"jdbc:mysql://ks:p@ss:w0rd@db.local:3306/kestrin?useSSL=false",
         "jdbc:mysql://ks:********@db.local:3306/kestrin?useSSL=false"},
        {"jdbc:mysql://db.local:3306/kestrin?user=ks&PASSWORD=s3cr3t&useUnicode=true&characterEncoding=UTF-8",
         "jdbc:mysql://db.local:3306/kestrin?user=ks&PASSWORD=********&useUnicode=true&characterEncoding=UTF-8"},
        {"jdbc:sqlserver://db;databaseName=kestrin;user=ks;password=s3;cr3t;encrypt=true",
         "jdbc:sqlserver://db;databaseName=kestrin;user=ks;password=********;encrypt=true"},
        {"jdbc:mysql://ks@db.local:3306/kestrin", "jdbc:mysql://ks@db.local:3306/kestrin"},
        {"http://127.0.0.1:8080/kestrin/login?next=/home@x:1", "http://127.0.0.1:8080/kestrin/login?next=/home@x:1"},
        // Procrun: its own options, and JVM options in its lists (";" or "#" between them).
        {"--ServicePassword=s3cr3t --ServiceUser=.\\kestrin", "--ServicePassword=******** --ServiceUser=.\\kestrin"},
        {"++JvmOptions=-Dkestrin.db.pwd=s3cr3t;-Xrs#-Dmail.smtp.auth.token=t0k3n#-Dfile.encoding=UTF-8",
         "++JvmOptions=-Dkestrin.db.pwd=********;-Xrs#-Dmail.smtp.auth.token=********#-Dfile.encoding=UTF-8"},
        {R"("C:\Kestrin\tomcat\bin\tomcat8.exe" //RS//Tomcat8 --StopPassword=s3cr3t //XX)",
         R"("C:\Kestrin\tomcat\bin\tomcat8.exe" //RS//Tomcat8 --StopPassword=******** //XX)"},
        // Properties as Java lists them, as a file writes them, quoted; an empty one is not told either.
        {"{user=ks, password=s3cr3t, url=jdbc:postgresql://h/db}", "{user=ks, password=********, url=jdbc:postgresql://h/db}"},
        {"kestrin.db.password = s3cr3t", "kestrin.db.password = ********"},
        {"clientSecret=\"s3 cr3t\" realm=kestrin", "clientSecret=\"********\" realm=kestrin"},
        {"-Dapi.token=", "-Dapi.token=********"},
        // A name that holds a word is a secret's, harmless as it may look.
        {"-Dhttp.proxy.bypass=localhost", "-Dhttp.proxy.bypass=********"},
        // PostgreSQL's log: the statement of an error.
        {"2026-12-15 18:05:00.000 CET [4242] STATEMENT:  ALTER ROLE ks WITH LOGIN PASSWORD 's3cr3t'",
         "2026-12-15 18:05:00.000 CET [4242] STATEMENT:  ALTER ROLE ks WITH LOGIN PASSWORD '********'"},
        // Prose is kept: the causes it names are what support reads the report for.
        {"java.io.IOException: Keystore was tampered with, or password was incorrect",
         "java.io.IOException: Keystore was tampered with, or password was incorrect"},
        {"2026-12-15 18:05:01.000 CET [4243] FATAL:  password authentication failed for user \"ks\"",
         "2026-12-15 18:05:01.000 CET [4243] FATAL:  password authentication failed for user \"ks\""},
        {"Access denied for user 'ks'@'localhost' (using password: YES)",
         "Access denied for user 'ks'@'localhost' (using password: YES)"},
        {"All 12 checks passed; the proxy bypass list is empty, no token was sent",
         "All 12 checks passed; the proxy bypass list is empty, no token was sent"},
        {"connection authorized: user=ks database=kestrin application_name=pg_dump",
         "connection authorized: user=ks database=kestrin application_name=pg_dump"},
        {"== Logs ==", "== Logs =="},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MaskSecrets(row.Line), row.Shown) << row.Line;
}
} // namespace
