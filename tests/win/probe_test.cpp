// The readiness probe and the port owners against small listeners of this test process on the
// loopback address; the readiness time limit from the registry.
#include "PortOwners.h"
#include "ReadinessProbe.h"
#include "ReadinessWatch.h"
#include "ResourceStrings.h"
#include "TestSupport.h"
#include "UtilsUnit.h"

#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace {
// How a test listener treats one connection.
enum TReply { rNothing, rHttp, rNotHttp, rRefuseTls };

// Listens on a free loopback port and treats every connection as `reply` says, until destroyed.
class TTestListener {
public:
    // Port 0 in the zeroed address lets the system choose a free port, which getsockname then
    // reads back. When a step fails the port stays 0 and no thread starts, so tests check Port()
    // before they rely on it.
    explicit TTestListener(TReply reply) : _reply(reply)
    {
        _server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof(address);
        if (_server == INVALID_SOCKET || bind(_server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(_server, SOMAXCONN) != 0 || getsockname(_server, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        _port = ntohs(address.sin_port);
        // Started last, when the socket listens and the port is known, so the thread never sees a
        // half-built listener.
        _thread = std::thread([this] { Serve(); });
    }
    // The order matters: the flag is set first so that the silent loop can end, then closing the
    // socket makes the waiting accept fail, which ends Serve. Only then can the join return. After
    // a failed constructor there is no thread to join.
    ~TTestListener()
    {
        _stopping = true;
        closesocket(_server);
        if (_thread.joinable())
            _thread.join();
    }
    int Port() const { return _port; }

private:
    // Takes one connection at a time: waits for the first bytes, sends at most one canned reply
    // and closes. The request itself is not looked at, so a TLS greeting also gets the plain HTTP
    // text.
    void Serve()
    {
        for (;;) {
            const SOCKET client = accept(_server, nullptr, nullptr);
            if (client == INVALID_SOCKET)
                return;
            char buffer[512];
            // A client that closes without sending gives 0 here and gets no reply.
            const int got = recv(client, buffer, sizeof(buffer), 0);
            static const char http[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
            static const char notHttp[] = "SSH-2.0-OpenSSH_9.0\r\n";
            if (got > 0 && _reply == rHttp)
                send(client, http, sizeof(http) - 1, 0);
            if (got > 0 && _reply == rNotHttp)
                send(client, notHttp, sizeof(notHttp) - 1, 0);
            // A PostgreSQL server answers a request for SSL with the single byte 'N' when it does
            // not offer it.
            if (got > 0 && _reply == rRefuseTls)
                send(client, "N", 1, 0);
            // Silent: keep the connection open until the probe gives up and closes its end.
            if (_reply == rNothing)
                while (!_stopping && recv(client, buffer, sizeof(buffer), 0) > 0) {
                }
            closesocket(client);
        }
    }

    const TReply _reply;
    SOCKET _server = INVALID_SOCKET;
    int _port = 0;
    std::atomic<bool> _stopping{false};
    std::thread _thread;
};

// A loopback port nobody listens on: bound for a moment to learn a free one, then let go.
int ClosedPort()
{
    // The socket is bound but never listens, so a connection to the port is refused. The result is
    // 0 when no port could be had, which callers check.
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof(address);
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    closesocket(s);
    return port;
}

class ReadinessProbeTest : public testing::Test {
protected:
    // Winsock must be started before a test creates its first socket. Listeners are locals of the
    // test body, so they are gone before TearDown ends Winsock.
    void SetUp() override { ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &_data), 0); }
    void TearDown() override { WSACleanup(); }

private:
    WSADATA _data{};
};

TEST_F(ReadinessProbeTest, AnswersOnlyWhenTheServerSpeaksTheProtocolAsked)
{
    struct Row {
        const char* Case;
        TProbeKind Kind;
        TReply Reply;
        bool Answered;
        // A word the reason must hold when there is no answer.
        const char* Problem;
    };
    // The kind says how the probe asks, the reply how the listener behaves. An 'N' counts as an
    // answer, since only a server that understood the question sends it. The row with HTTPS
    // against plain HTTP leaves the wording of the reason open.
    const Row rows[] = {
        {"HTTP status line", pkHttp, rHttp, true, ""},
        {"HTTP port that says nothing", pkHttp, rNothing, false, "in time"},
        {"HTTP port that speaks another protocol", pkHttp, rNotHttp, false, "not HTTP"},
        {"PostgreSQL refusing SSL with 'N'", pkPostgres, rRefuseTls, true, ""},
        {"PostgreSQL port that says nothing", pkPostgres, rNothing, false, "in time"},
        {"HTTPS against a plain HTTP server", pkHttps, rHttp, false, ""},
        {"HTTPS against a server that says nothing", pkHttps, rNothing, false, "in time"},
    };
    for (const Row& row : rows) {
        // Each row gets its own listener, destroyed at the end of the row, so no connection of an
        // earlier row is still being served.
        TTestListener listener(row.Reply);
        ASSERT_NE(listener.Port(), 0) << row.Case;
        // The silent rows use up this limit of 1500 ms, so raising it lengthens the test for each
        // of them.
        const TProbeResult result = ProbePort(row.Kind, listener.Port(), 1500);
        EXPECT_EQ(result.Answered, row.Answered) << row.Case << ": " << result.Problem;
        if (row.Answered)
            EXPECT_EQ(result.Problem, "") << row.Case;
        else
            EXPECT_NE(result.Problem.find(row.Problem), std::string::npos) << row.Case << ": " << result.Problem;
        // An empty Problem is found in any text, so the search above would pass even without a
        // reason. This line demands one for every row without an answer.
        EXPECT_FALSE(!row.Answered && result.Problem.empty()) << row.Case;
    }
}

TEST_F(ReadinessProbeTest, ClosedPortIsRefusedForEveryKind)
{
    const int port = ClosedPort();
    ASSERT_NE(port, 0);
    for (TProbeKind kind : {pkHttp, pkHttps, pkPostgres}) {
        const TProbeResult result = ProbePort(kind, port, 5000);
        EXPECT_FALSE(result.Answered) << kind;
        // The exact text separates a refusal from a probe that ran out of its 5000 ms.
        EXPECT_EQ(result.Problem, "connection refused") << kind;
    }
}

TEST_F(ReadinessProbeTest, NoTimeLeftIsNoAnswerEvenFromAServerThatWouldAnswer)
{
    TTestListener listener(rHttp);
    // The listener would reply at once, so only the limit of zero can cause the missing answer.
    const TProbeResult result = ProbePort(pkHttp, listener.Port(), 0);
    EXPECT_FALSE(result.Answered);
    EXPECT_FALSE(result.Problem.empty());
}
TEST_F(ReadinessProbeTest, OwnerOfAListenerIsThisProcessWithItsProgram)
{
    TTestListener listener(rHttp);
    const int closed = ClosedPort();
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_GT(length, 0u);
    unsigned long error = 0;
    // The results are read in the order of the ports asked: index 0 is the listener, index 1 the
    // closed port. An empty owner list means that nobody listens, which is different from an
    // error.
    const std::vector<TPortHolders> holders =
        FindPortHolders({{"HTTP", listener.Port(), pkHttp, true}, {"AJP", closed, pkHttp, false}}, error);
    ASSERT_EQ(error, 0u);
    ASSERT_EQ(holders.size(), 2u);
    ASSERT_EQ(holders[0].Owners.size(), 1u);
    const TPortOwner& owner = holders[0].Owners[0];
    EXPECT_TRUE(holders[1].Owners.empty()) << "nobody listens on a closed port";
    // Wine 8 lists the listener but gives every listener the owner process 0: there the port shows
    // as held by a program the system does not name, and the rest is Windows' behaviour only.
    if (owner.ProcessId == 0) {
        EXPECT_TRUE(owner.ProgramPath.empty());
        return;
    }
    EXPECT_EQ(owner.ProcessId, GetCurrentProcessId());
    // The path is widened character by character, which is enough for ASCII, and compared without
    // regard to case, as Windows treats file names.
    EXPECT_EQ(_wcsicmp(std::wstring(owner.ProgramPath.begin(), owner.ProgramPath.end()).c_str(), self), 0)
        << owner.ProgramPath;
    EXPECT_TRUE(owner.Services.empty());
}
// Beside this test program there is no installation: server.xml's defaults and PostgreSQL's port.
TEST_F(ReadinessProbeTest, PortFactsListEveryPortOfBothServicesAndProbeOnlyWhenAsked)
{
    const std::vector<TPortFact> facts = GatherPortFacts(false);
    ASSERT_EQ(facts.size(), 2u);
    const struct {
        const char* Service;
        const char* Role;
        int Port;
    } expected[] = {{"Tomcat8", "HTTP", 8081}, {"pgsql", "PostgreSQL", 5432}};
    for (size_t i = 0; i < facts.size(); ++i) {
        EXPECT_EQ(facts[i].Service, expected[i].Service);
        EXPECT_EQ(facts[i].Role, expected[i].Role);
        EXPECT_EQ(facts[i].Port, expected[i].Port);
        // Whether the ports are in use depends on the machine running the test, so only the
        // presence of a text is checked.
        EXPECT_FALSE(facts[i].Holder.empty()) << "free or its holders, never nothing";
        EXPECT_EQ(facts[i].Readiness, "not probed");
    }
    // Either outcome is fine, because a real server may be listening on these ports. The rfind
    // from position 0 tests for a prefix, so a reason may follow it.
    for (const TPortFact& fact : GatherPortFacts(true))
        EXPECT_TRUE(fact.Readiness == "answering" || fact.Readiness.rfind("not answering: ", 0) == 0)
            << fact.Role << ": " << fact.Readiness;
}

TEST(ReadyTimeoutTest, SecondsBesideTheCheckIntervalWithTheDefaultForWhatCannotBeUsed)
{
    const std::wstring key = L"SOFTWARE\\KsTests\\" + UniqueName(L"Ready");
    const std::wstring refresh = key + L"\\RefreshTime";
    // The path of the time limit is derived from this entry, by replacing its last part with
    // ReadyTimeout, so it must be set before ReadyTimeoutPath is asked.
    AppStrings().SetString("res_manager_refresh_regkey", std::string(refresh.begin(), refresh.end()));
    const std::wstring path = key + L"\\ReadyTimeout";
    ASSERT_EQ(ReadyTimeoutPath(), path);
    struct Row {
        const char* Case;
        std::function<void()> Store;
        int Expected;
    };
    // Whatever cannot be used gives 60000 ms. The second row also creates the key, which the
    // string writer in the third needs. 2147484 seconds would be 2147484000 ms, more than the
    // 2147483647 that fit. The last row stores 7 in the neighbouring value, and 7000 would show
    // that the wrong one was read.
    const Row rows[] = {
        {"missing value", [] {}, 60000},
        {"three seconds", [&] { WriteRegInteger(path, 3, HKEY_LOCAL_MACHINE); }, 3000},
        {"text instead of a number", [&] { WriteRegString(path, L"3", HKEY_LOCAL_MACHINE, false); }, 60000},
        {"zero", [&] { WriteRegInteger(path, 0, HKEY_LOCAL_MACHINE); }, 60000},
        {"too many milliseconds for 32 bits", [&] { WriteRegInteger(path, 2147484, HKEY_LOCAL_MACHINE); }, 60000},
        {"the check interval's value is not the limit", [&] { WriteRegInteger(refresh, 7, HKEY_LOCAL_MACHINE); },
         60000},
    };
    for (const Row& row : rows) {
        // Both values are cleared before each row, or a row would read what the one before it
        // stored.
        DeleteRegValue(path, HKEY_LOCAL_MACHINE, false);
        DeleteRegValue(refresh, HKEY_LOCAL_MACHINE, false);
        row.Store();
        EXPECT_EQ(ReadReadyTimeout(), row.Expected) << row.Case;
    }
    DeleteRegValue(path, HKEY_LOCAL_MACHINE, false);
    DeleteRegValue(refresh, HKEY_LOCAL_MACHINE, false);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_32KEY, 0);
}
} // namespace
