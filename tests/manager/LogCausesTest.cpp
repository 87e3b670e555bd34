/*
 * Checks that FindLogCause recognizes, from a single log line, why a service failed to start, and
 * that it stays silent on lines that merely sound alike. One table pairs failure lines with their
 * TLogCauseKind, and a second list holds lines that must give no result. The last test turns to
 * LogCauseText, which supplies a text key and a default sentence for a kind. Each line is judged
 * alone, without the lines around it.
 */
#include "LogCauses.h"

#include <gtest/gtest.h>

#include <set>

namespace {
// Lines as Tomcat 8.5/9 (catalina.<date>.log, <service>-stderr.<date>.log), Procrun
// (commons-daemon.<date>.log) and PostgreSQL write them when a start fails.
TEST(LogCausesTest, EachKnownCauseIsFoundInTheLinesThatCarryIt)
{
    struct Row {
        const char* Line;
        TLogCauseKind Kind;
    };
    // Some rows carry words of two causes and fix which one wins. A postmaster.pid that cannot be
    // written for lack of space is lcDiskFull, while one that already exists or is denied is
    // lcDataFolderLocked. A missing .keystore file counts as lcKeystore although the message is a
    // general file error. For the JVM, "CreateJavaVM Failed" means not loadable, but a failure
    // that names jvm.dll means the DLL is missing.
    const Row rows[] = {
        {"Caused by: java.net.BindException: Address already in use: bind", lcPortInUse},
        {"java.net.BindException: Address already in use (Bind failed) <null>:8080", lcPortInUse},
        {"2026-12-15 18:04:01.123 CET [5120] LOG:  could not bind IPv4 address \"0.0.0.0\": Only one usage of each "
         "socket address (protocol/network address/port) is normally permitted.",
         lcPortInUse},
        {"[2026-12-15 18:02:10] [error] [ 3144] CreateJavaVM Failed", lcJvmNotLoadable},
        {"[2026-12-15 18:02:10] [error] [ 3144] %1 is not a valid Win32 application.", lcJvmNotLoadable},
        {"[2026-12-15 18:02:10] [error] [ 3144] Failed creating java C:\\Kestrin\\jre\\bin\\server\\jvm.dll",
         lcJvmDllMissing},
        {"[2026-12-15 18:02:10] [error] [ 3144] jvm.dll: The specified module could not be found.", lcJvmDllMissing},
        {"Caused by: java.io.IOException: Keystore was tampered with, or password was incorrect", lcKeystore},
        {"java.io.FileNotFoundException: C:\\Kestrin\\tomcat\\conf\\.keystore (The system cannot find the file "
         "specified)",
         lcKeystore},
        {"java.io.IOException: Invalid keystore format", lcKeystore},
        {"SEVERE [main] java.io.IOException: No space left on device", lcDiskFull},
        {"java.io.IOException: There is not enough space on the disk", lcDiskFull},
        {"2026-12-15 18:04:01.120 CET [5120] FATAL:  could not write lock file \"postmaster.pid\": No space left on "
         "device",
         lcDiskFull},
        {"2026-12-15 18:04:01.120 CET [5120] FATAL:  lock file \"postmaster.pid\" already exists", lcDataFolderLocked},
        {"2026-12-15 18:04:01.121 CET [5120] HINT:  Is another postmaster (PID 4711) running in data directory "
         "\"C:/Kestrin/pgsql/data\"?",
         lcDataFolderLocked},
        {"FATAL:  could not create lock file \"postmaster.pid\": Permission denied", lcDataFolderLocked},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Line);
        const std::optional<TLogCauseKind> kind = FindLogCause(row.Line);
        // Has to end the test on an empty result, because the next line dereferences the optional.
        // The rows after a line that is not recognized are then not tried.
        ASSERT_TRUE(kind);
        EXPECT_EQ(row.Kind, *kind);
    }
}

// Ordinary lines that share words with the causes must not be taken for them.
TEST(LogCausesTest, OrdinaryLinesThatShareWordsWithACauseAreNotCauses)
{
    // These contain words such as keystore, bind, jvm.dll, address and port in normal use, so
    // matching on one such word would report a cause for a healthy start. The empty line at the
    // end must give no cause either.
    const char* lines[] = {
        // A failure, but one that names no cause by itself: the cause is on a later line.
        "15-Dec-2026 18:02:11.402 SEVERE [main] org.apache.catalina.util.LifecycleBase.handleSubClassException "
        "Failed to initialize component [Connector[HTTP/1.1-8080]]",
        "15-Dec-2026 18:02:11.402 INFO [main] org.apache.coyote.AbstractProtocol.init Initializing ProtocolHandler "
        "[\"http-nio-8080\"]",
        "15-Dec-2026 18:02:11.512 INFO [main] org.apache.tomcat.util.net.AbstractEndpoint.logCertificate Connector "
        "[https-jsse-nio-8443], TLS virtual host [_default_], certificate type [UNDEFINED] configured from keystore "
        "[C:\\Kestrin\\tomcat\\conf\\.keystore] using alias [tomcat] with trust store [null]",
        "15-Dec-2026 18:02:11.402 INFO [main] org.apache.tomcat.util.digester.SetPropertiesRule.begin Setting "
        "property 'bindOnInit' to 'false'",
        "[2026-12-15 18:02:09] [info]  [ 3144] Jvm Option[0] -Djava.io.tmpdir=C:\\Kestrin\\tomcat\\temp",
        "[2026-12-15 18:02:09] [debug] [ 3144] Found JAVA_HOME jvm.dll C:\\Kestrin\\jre\\bin\\server\\jvm.dll",
        "[2026-12-15 18:02:09] [info]  [ 3144] Commons Daemon procrun (1.3.1.0 64-bit) started",
        "2026-12-15 18:04:01.300 CET [5120] LOG:  database system is ready to accept connections",
        "2026-12-15 18:04:01.250 CET [5120] LOG:  listening on IPv4 address \"0.0.0.0\", port 5432",
        "2026-12-15 18:04:01.100 CET [5120] LOG:  checkpoint complete: wrote 3 buffers (0.0%)",
        "15-Dec-2026 18:02:12.001 INFO [main] org.apache.catalina.startup.Catalina.start Server startup in [1502] "
        "milliseconds",
        "",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(FindLogCause(line));
    }
}

TEST(LogCausesTest, EveryCauseHasItsOwnKeyAndASentence)
{
    // The kinds are listed by hand, so a new TLogCauseKind is checked only after it has been added
    // here.
    const TLogCauseKind kinds[] = {lcPortInUse, lcJvmNotLoadable, lcJvmDllMissing,
                                   lcKeystore,  lcDiskFull,       lcDataFolderLocked};
    // The set keeps views and not copies, so the characters of a key must outlive the loop turn in
    // which its text was fetched.
    std::set<std::string_view> keys;
    for (TLogCauseKind kind : kinds) {
        const TLogCauseText text = LogCauseText(kind);
        // With 0 as its start, rfind can match only at the beginning, which makes this a test for
        // the prefix.
        EXPECT_EQ(0u, text.Key.rfind("res_", 0));
        EXPECT_FALSE(text.Default.empty());
        // insert reports false in second when the key is already in the set, so two kinds sharing
        // a key fail here.
        EXPECT_TRUE(keys.insert(text.Key).second) << text.Key;
    }
}
} // namespace
