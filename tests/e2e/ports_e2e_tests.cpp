// Who holds a service's port before a start, and whether a started service really answers,
// with the real KsManager.exe and fake services under Wine.
#include "SettingsSession.h"
#include "StartedManagerTest.h"
#include "UtilsUnit.h"
#include "res/resource.h"

// Winsock before the helper API, which would otherwise bring in the old socket header.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {
const wchar_t ReadyTimeoutPath[] = L"SOFTWARE\\Quenmoor\\ServiceManager\\ReadyTimeout";

// A plain program's listener on a port the web service needs: this test process itself.
class TStandInListener {
public:
    explicit TStandInListener(int port)
    {
        WSADATA data;
        _started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        _socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(port));
        _listening = _socket != INVALID_SOCKET &&
                     bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                     listen(_socket, SOMAXCONN) == 0;
    }
    ~TStandInListener()
    {
        if (_socket != INVALID_SOCKET)
            closesocket(_socket);
        if (_started)
            WSACleanup();
    }
    bool Listening() const { return _listening; }

private:
    bool _started = false;
    bool _listening = false;
    SOCKET _socket = INVALID_SOCKET;
};

// The owner process the system's listener table gives for a port; 0 when it names none.
DWORD TableOwnerOf(int port)
{
    DWORD size = 0;
    GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0) != 0)
        return 0;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i)
        if (ntohs(static_cast<u_short>(table->table[i].dwLocalPort)) == port)
            return table->table[i].dwOwningPid;
    return 0;
}

class PortsE2ETest : public TStartedManagerTest {
protected:
    void TearDown() override
    {
        TStartedManagerTest::TearDown();
        DeleteRegValue(ReadyTimeoutPath, HKEY_LOCAL_MACHINE, false);
    }
};

TEST_F(PortsE2ETest, ProgramOnTheHttpPortIsNamedBeforeAStartAndNoCancelsIt)
{
    TFakeService tomcat(L"", SERVICE_DEMAND_START, L"Tomcat8");
    TStandInListener standIn(8080);
    ASSERT_TRUE(standIn.Listening());
    TManagerInstallation installation({PlainServerXml});
    Launch(installation);
    ASSERT_SOON(Status() == L"Kestrin Server is stopped");

    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    // Wine 8 lists the listener but names no owner process (its table gives 0): there the question
    // can only say that an unnamed program holds the port; Windows names this test program.
    const DWORD owner = TableOwnerOf(8080);
    const std::wstring holder = owner == 0 ? L"a program whose process the system does not name"
                                           : std::wstring(self) + L" (PID " + std::to_wstring(owner) + L")";
    const std::wstring expected = L"Other programs listen on the ports that Kestrin Server needs:\n\n"
                                  L"Port 8080 (HTTP): " +
                                  holder + L"\n\nThe service will probably fail to start. Start it anyway?";

    struct Row {
        const char* Case;
        int Button;
        DWORD State;
    };
    const Row rows[] = {{"No cancels the start", IDNO, SERVICE_STOPPED}, {"Yes goes on", IDYES, SERVICE_RUNNING}};
    for (const Row& row : rows) {
        PressButton(_main, IDC_STARTBUTTON);
        const HWND box = FindDialog(_manager->Id(), L"Port in use");
        ASSERT_TRUE(box) << row.Case;
        EXPECT_EQ(MessageText(box), expected) << row.Case;
        EXPECT_FALSE(Shown(_progress)) << row.Case << ": the question comes before the progress dialog";
        PressButton(box, row.Button);
        ASSERT_SOON(!IsWindow(box));
        if (row.State == SERVICE_STOPPED) {
            EXPECT_FALSE(Shown(_progress)) << row.Case;
            EXPECT_EQ(ServiceState(L"Tomcat8"), row.State) << row.Case;
        } else {
            EXPECT_SOON(ServiceState(L"Tomcat8") == row.State) << row.Case;
        }
    }
}

TEST_F(PortsE2ETest, StartedServiceIsStartingUntilItAnswersAndNotAnsweringAfterTheLimit)
{
    WriteRegInteger(ReadyTimeoutPath, 3, HKEY_LOCAL_MACHINE);
    struct Row {
        const char* Case;
        int Index;
        const wchar_t* Service;
        const wchar_t* Options;
        const wchar_t* Starting;
        const wchar_t* Final;
        // Also the tray hint, which follows the web service only.
        bool Hint;
    };
    const Row rows[] = {
        {"web service that opens its port late", 0, L"Tomcat8", L"/listen=8080 /listendelay=2000",
         L"Kestrin Server: starting\u2026", L"Kestrin Web service is running on 8080 port", true},
        {"web service that never listens", 0, L"Tomcat8", L"", L"Kestrin Server: starting\u2026",
         L"Kestrin Server is running, but not answering on port 8080", true},
        // The port comes from postgresql.conf in the data folder.
        {"database that never listens", 1, L"pgsql", L"", L"PostgreSQL Server: starting\u2026",
         L"PostgreSQL Server is running, but not answering on port 5433", false},
        {"database that answers", 1, L"pgsql", L"/listen=5433 /listendelay=2000", L"PostgreSQL Server: starting\u2026",
         L"PostgreSQL Server is running", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Case);
        TFakeService service(row.Options, SERVICE_DEMAND_START, row.Service);
        TManagerInstallation installation({PlainServerXml});
        const std::wstring conf = installation.Root() + L"\\pgsql\\data";
        ASSERT_TRUE(CreateDirectoryW((installation.Root() + L"\\pgsql").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryW(conf.c_str(), nullptr));
        const HANDLE file = CreateFileW((conf + L"\\postgresql.conf").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const char text[] = "#port = 5432\nport = 5433\t\t# the second installation\n";
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file, text, sizeof(text) - 1, &written, nullptr));
        CloseHandle(file);

        Launch(installation);
        SelectService(_main, row.Index);
        ASSERT_SOON(Status().find(L"is stopped") != std::wstring::npos);
        ASSERT_TRUE(service.Start());
        EXPECT_SOON(Status() == row.Starting);
        if (row.Hint) {
            EXPECT_SOON(TextOf(_tray) == row.Starting);
        }
        EXPECT_SOON(Status() == row.Final);
        if (row.Hint) {
            EXPECT_SOON(TextOf(_tray) == row.Final);
        }
        _manager.reset();
    }
}
TEST_F(PortsE2ETest, ReadinessLimitOnTheSettingsPageIsValidatedAndStoredBesideTheInterval)
{
    TRegistryState registry;
    TManagerInstallation installation({PlainServerXml});
    struct Row {
        const char* Case;
        const wchar_t* Typed;
        // The refusal shown; empty when the save goes through.
        const wchar_t* Refusal;
        std::optional<DWORD> Stored;
    };
    const Row rows[] = {
        {"zero", L"0", L"Readiness time limit must be a positive number", std::nullopt},
        {"not a number", L"1 min", L"Readiness time limit must be a positive number", std::nullopt},
        {"milliseconds beyond 32 bits", L"2147484",
         L"Readiness time limit can be at most 2147483 seconds (about 24 days)", std::nullopt},
        {"five seconds", L"5", L"", 5u},
    };
    TSettingsSession session(installation);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Case);
        ASSERT_TRUE(session.Open());
        EXPECT_EQ(TextOf(session.Item(IDC_ST_READYTIMEOUT)), L"60") << "the default while nothing is stored";
        SetText(session.Item(IDC_ST_READYTIMEOUT), row.Typed);
        if (*row.Refusal) {
            PressButton(session.Dialog(), IDC_ST_OKBUTTON);
            EXPECT_EQ(session.TakeMessageBox(), row.Refusal);
            EXPECT_SOON(Shown(session.Item(IDC_ST_READYTIMEOUT)));
            ASSERT_TRUE(session.Cancel());
        } else {
            ASSERT_TRUE(session.Confirm());
        }
        EXPECT_EQ(DwordValue(ManagerKey, L"ReadyTimeout"), row.Stored);
    }
    ASSERT_TRUE(session.Open());
    EXPECT_EQ(TextOf(session.Item(IDC_ST_READYTIMEOUT)), L"5") << "read back from the registry";
    ASSERT_TRUE(session.Cancel());
}
} // namespace
