/*
 * Checks the path from configured ports to the question asked before a service is started. Ports
 * are first collected from the web server's or the database's settings, then the holders found on
 * them are reduced to those that are not the service itself, and what remains is put into words.
 * The holders are made up in the tests, so no real port is opened or queried. Texts come from a
 * resource table, which is empty in most checks so that the built-in wording shows.
 */
#include "PortCheck.h"

#include <gtest/gtest.h>

namespace {
const TCp1252Text cp1252;

TEST(ServicePortsTest, WebPortsFromServerXmlOnlyHttpAndHttpsProbed)
{
    TServerXmlInfo info;
    info.Ports = {true, 8081, true, 8443};
    // The flag decides whether a connector is listed: 8009 appears as AJP below, 8010 does not
    // appear at all.
    info.OtherConnectors = {{8009, true}, {8010, false}};
    info.ShutdownPort = 8005;
    const std::vector<TServicePort> ports = WebServicePorts(info);
    // This must stop the test on a mismatch, because the loop below uses the index of ports for
    // expected, which has four rows.
    ASSERT_EQ(ports.size(), 4u);
    const struct {
        const char* Role;
        int Port;
        TProbeKind Kind;
        bool Probe;
    } expected[] = {{"HTTP", 8081, pkHttp, true},
                    {"HTTPS", 8443, pkHttps, true},
                    {"AJP", 8009, pkHttp, false},
                    {"shutdown", 8005, pkHttp, false}};
    for (size_t i = 0; i < ports.size(); ++i) {
        EXPECT_EQ(ports[i].Role, expected[i].Role);
        EXPECT_EQ(ports[i].Port, expected[i].Port);
        EXPECT_EQ(ports[i].Probe, expected[i].Probe) << ports[i].Role;
        // The kind of probe matters only for a port that is probed, so the AJP and shutdown rows
        // leave it unchecked.
        if (ports[i].Probe) {
            EXPECT_EQ(ports[i].Kind, expected[i].Kind) << ports[i].Role;
        }
    }

    // The HTTPS number stays filled in on purpose: the flag before it switches the port off, not a
    // missing number. A shutdown port of -1 means there is none.
    info.Ports = {true, 8080, false, 8443};
    info.OtherConnectors.clear();
    info.ShutdownPort = -1;
    const std::vector<TServicePort> plain = WebServicePorts(info);
    ASSERT_EQ(plain.size(), 1u) << "no HTTPS when disabled, no shutdown port when server.xml has none";
    EXPECT_EQ(plain[0].Port, 8080);

    const std::vector<TServicePort> database = DatabaseServicePorts(5433);
    ASSERT_EQ(database.size(), 1u);
    EXPECT_EQ(database[0].Kind, pkPostgres);
    EXPECT_TRUE(database[0].Probe);
}

TEST(PortCheckTest, OnlyOtherProcessesAreHolders)
{
    const TServicePort http{"HTTP", 8080, pkHttp, true};
    const TServicePort ajp{"AJP", 8009, pkHttp, false};
    const TPortOwner service{700, "C:\\K\\tomcat\\bin\\tomcat8.exe", false, {"Tomcat8"}};
    const TPortOwner other{900, "C:\\Tools\\nginx.exe", false, {}};
    // Process id 0 marks a holder whose process the system does not name, so it can't be compared
    // with the service's id.
    const TPortOwner unnamed{0, "", false, {}};
    struct Row {
        const char* Case;
        std::vector<TPortHolders> Found;
        // 0 means that the service is not running, and then no holder can be excused as the
        // service itself.
        unsigned long ServicePid;
        // The ports that remain, each with its number of owners.
        std::vector<std::pair<int, size_t>> Expected;
    };
    const Row rows[] = {
        {"nobody listens", {{http, {}}, {ajp, {}}}, 0, {}},
        {"the running service itself", {{http, {service}}, {ajp, {service}}}, 700, {}},
        {"another program while the service is stopped", {{http, {other}}}, 0, {{8080, 1}}},
        {"the service and another program on one port", {{http, {service, other}}, {ajp, {service}}}, 700, {{8080, 1}}},
        // Without a running service nothing is its own: a leftover process of an earlier run is a holder.
        {"a stopped service's old process", {{http, {service}}}, 0, {{8080, 1}}},
        {"an unnamed holder while the service runs may be the service", {{http, {unnamed}}}, 700, {}},
        {"an unnamed holder while the service is stopped", {{http, {unnamed}}}, 0, {{8080, 1}}},
    };
    for (const Row& row : rows) {
        // With service id 700, port 8080 held by 700 and 900 keeps one owner, 900. Port 8009, held
        // by 700 alone, loses its last owner and drops out of the result, so a port in the result
        // has at least one foreign owner.
        const std::vector<TPortHolders> foreign = ForeignHolders(row.Found, row.ServicePid);
        ASSERT_EQ(foreign.size(), row.Expected.size()) << row.Case;
        for (size_t i = 0; i < foreign.size(); ++i) {
            EXPECT_EQ(foreign[i].Port.Port, row.Expected[i].first) << row.Case;
            EXPECT_EQ(foreign[i].Owners.size(), row.Expected[i].second) << row.Case;
            // With a service running, its own id must be gone from the owners that remain. With id
            // 0 there is nothing to exclude.
            for (const TPortOwner& owner : foreign[i].Owners)
                EXPECT_TRUE(row.ServicePid == 0 || owner.ProcessId != row.ServicePid) << row.Case;
        }
    }
}

TEST(PortCheckTest, OwnersInPlainWords)
{
    struct Row {
        const char* Case;
        TPortOwner Owner;
        const char* Text;
    };
    const Row rows[] = {
        {"program", {1234, "C:\\Tools\\nginx.exe", false, {}}, "C:\\Tools\\nginx.exe (PID 1234)"},
        {"program running services",
         {880, "C:\\Windows\\System32\\svchost.exe", false, {"W3SVC", "WAS"}},
         "C:\\Windows\\System32\\svchost.exe (PID 880), service W3SVC, service WAS"},
        {"protected process",
         {512, "", true, {"SomeAV"}},
         "a program that cannot be asked: access denied (PID 512), service SomeAV"},
        {"process gone meanwhile", {777, "", false, {}}, "an unknown program (PID 777)"},
        {"no process id", {0, "", false, {}}, "a program whose process the system does not name"},
    };
    // A table without entries makes each text fall back to its built-in default, which is the
    // wording that the rows expect.
    const TResourceStrings empty(cp1252);
    for (const Row& row : rows)
        EXPECT_EQ(DescribeOwner(row.Owner, empty), row.Text) << row.Case;

    // PID 4 is the Windows System process, under which HTTP.sys listens on behalf of other
    // programs. The row also says access denied, so the check for PID 4 has to come before the
    // general text for protected processes. The netsh command lets the user find the program
    // behind it.
    const std::string system = DescribeOwner({4, "", true, {}}, empty);
    EXPECT_NE(system.find("HTTP.sys"), std::string::npos) << system;
    EXPECT_NE(system.find("netsh http show servicestate"), std::string::npos) << system;
    EXPECT_EQ(system.find("access denied"), std::string::npos) << "PID 4 is explained, not called a denied program";

    // An empty list reads as "free". Several owners are joined by a semicolon in the order given.
    EXPECT_EQ(DescribeHolders({}, empty), "free");
    EXPECT_EQ(DescribeHolders({{1, "a.exe", false, {}}, {2, "b.exe", false, {}}}, empty),
              "a.exe (PID 1); b.exe (PID 2)");
}

TEST(PortCheckTest, QuestionNamesEachPortAndHolder)
{
    const TResourceStrings empty(cp1252);
    // Without foreign holders the text is empty, so there is nothing to ask.
    EXPECT_EQ(PortQuestionText("Kestrin Server", {}, empty), "");
    const std::vector<TPortHolders> foreign = {
        {{"HTTP", 8080, pkHttp, true}, {{1234, "C:\\Tools\\listener.exe", false, {}}}},
        {{"AJP", 8009, pkHttp, false}, {{4, "", false, {}}}},
    };
    const std::string text = PortQuestionText("Kestrin Server", foreign, empty);
    // Only parts are looked for, so the wording between them may change. The AJP port is held by
    // PID 4, here without the access denied flag, and is explained through HTTP.sys all the same.
    for (const char* part : {"Kestrin Server", "Port 8080 (HTTP): C:\\Tools\\listener.exe (PID 1234)",
                             "Port 8009 (AJP): ", "HTTP.sys", "Start it anyway?"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;

    TResourceStrings translated(cp1252);
    // The placeholders take the port number, the role and the holders in this order, so a
    // translation has to keep their types and order. Texts missing from this table still use their
    // defaults.
    translated.SetString("res_port_question_line", "Puerto %d (%s): %s");
    EXPECT_NE(PortQuestionText("Kestrin", foreign, translated).find("Puerto 8080 (HTTP)"), std::string::npos);
}
} // namespace
