// Why a service is not up, under Wine: the reason dialog after a failed start, the balloon and the
// dialog when a running service stops on its own (and none when a command of ours stopped it),
// the Logs dialog's list and Copy diagnostics.
#include "SettingsSession.h"
#include "StartedManagerTest.h"
#include "WinText.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {
constexpr UINT TrayNotifyMessage = WM_APP + 10;

void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
}

std::string ReadAll(const std::wstring& path)
{
    std::ifstream file{std::filesystem::path(path), std::ios::binary};
    return {std::istreambuf_iterator<char>(file), {}};
}

bool Contains(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

// The text of a list view's cell in another process: the item is read through memory of that
// process, since the message carries a pointer.
std::wstring ListViewCell(HWND list, DWORD processId, int item, int subItem)
{
    const HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
    if (!process)
        return L"<cannot open the process>";
    constexpr size_t chars = 512;
    auto* remote = static_cast<BYTE*>(
        VirtualAllocEx(process, nullptr, sizeof(LVITEMW) + chars * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE));
    std::wstring text = L"<cannot read>";
    if (remote) {
        LVITEMW request{};
        request.iSubItem = subItem;
        request.cchTextMax = chars;
        request.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(LVITEMW));
        wchar_t buffer[chars] = {};
        if (WriteProcessMemory(process, remote, &request, sizeof(request), nullptr)) {
            const LRESULT length = Ask(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(remote));
            if (ReadProcessMemory(process, remote + sizeof(LVITEMW), buffer, sizeof(buffer), nullptr))
                text.assign(buffer, static_cast<size_t>(length));
        }
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return text;
}

std::wstring ClipboardText()
{
    if (!OpenClipboard(nullptr))
        return L"<cannot open the clipboard>";
    std::wstring text = L"<no text>";
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT))
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    CloseClipboard();
    return text;
}

class DiagnosticsE2ETest : public TStartedManagerTest {
protected:
    // The reason dialog once it shows.
    HWND Reason() const
    {
        HWND reason = nullptr;
        WaitUntil([&] {
            reason = _manager->FindWindowOfClass(L"TReasonForm", 0);
            return reason && Shown(reason);
        });
        return reason && Shown(reason) ? reason : nullptr;
    }
    // The text of the tray's last balloon; empty when none was shown.
    std::wstring BalloonText() const { return TextOf(FindWindowExW(_tray, nullptr, L"Static", nullptr)); }
};

// A start that fails: the service's exit codes and the log line that carries the cause, explained.
TEST_F(DiagnosticsE2ETest, AFailedStartShowsTheExitCodesAndTheCauseLineOfTheLogThatHoldsIt)
{
    struct Row {
        const wchar_t* Service;
        int ListIndex;
        const wchar_t* Log;
        const wchar_t* Line;
        const wchar_t* Sentence;
        const wchar_t* Explanation;
    };
    const Row rows[] = {
        {L"Tomcat8", 0, L"tomcat\\logs\\catalina.2026-12-15.log",
         L"Caused by: java.net.BindException: Address already in use: bind", L"Can not start Kestrin Server Service",
         L"Another program already uses a port that the server needs"},
        {L"Tomcat8", 0, L"tomcat\\logs\\commons-daemon.2026-12-15.log",
         L"[2026-12-15 18:02:10] [error] [ 3144] %1 is not a valid Win32 application.",
         L"Can not start Kestrin Server Service", L"The Java runtime could not be loaded"},
        {L"pgsql", 1, L"pgsql\\data\\log\\postgresql-2026-12-15_180401.log",
         // The service's command line cannot carry the quotes PostgreSQL puts around the path.
         L"2026-12-15 18:04:01.121 CET [5120] HINT:  Is another postmaster (PID 4711) running in data directory "
         L"C:/Kestrin/pgsql/data?",
         L"Can not start PostgreSQL Server Service", L"PostgreSQL cannot lock its data folder"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Line);
        TManagerInstallation installation({PlainServerXml, false, true});
        const std::wstring log = installation.Root() + L"\\" + row.Log;
        WriteBytes(log, "an earlier line of the same log\r\n");
        TFakeService service(L"/failstart=1066 /servicecode=3 \"/writelog=" + log + L"\" \"/logline=" + row.Line + L"\"",
                             SERVICE_DEMAND_START, row.Service);
        Launch(installation);
        SelectService(_main, row.ListIndex);
        ASSERT_SOON(Contains(Status(), L"is stopped"));
        PressButton(_main, IDC_STARTBUTTON);
        const HWND reason = Reason();
        ASSERT_TRUE(reason);
        EXPECT_EQ(row.Sentence, TextOf(GetDlgItem(reason, IDC_RS_SENTENCE)));
        const HWND details = GetDlgItem(reason, IDC_RS_DETAILS);
        const std::wstring text = TextOf(details);
        EXPECT_TRUE(Contains(text, L"Exit code 1066: ")) << WideToUtf8(text);
        EXPECT_TRUE(Contains(text, L"The service's own exit code: 3")) << WideToUtf8(text);
        EXPECT_TRUE(Contains(text, row.Explanation)) << WideToUtf8(text);
        EXPECT_TRUE(Contains(text, L"   an earlier line of the same log")) << WideToUtf8(text);
        // The cause line is marked and selected.
        const std::wstring marked = std::wstring(L">> ") + row.Line;
        EXPECT_TRUE(Contains(text, marked + L"\r\n")) << WideToUtf8(text);
        // Without pointers, which cannot cross processes, EM_GETSEL's result carries both ends.
        const LRESULT selection = Ask(details, EM_GETSEL);
        const size_t from = LOWORD(selection), to = HIWORD(selection);
        EXPECT_EQ(marked, text.substr(from, to - from));
        PressButton(reason, IDC_RS_CLOSE);
        EXPECT_SOON(!Shown(reason));
        ASSERT_TRUE(SignalStopEvent());
        EXPECT_TRUE(_manager->WaitForExit(60000));
        _manager.reset();
    }
}

// A running service that stops while no command of ours acts on it raises the balloon, whose click
// shows the reason; exit code 0 without a known cause reads as a stop outside the manager.
TEST_F(DiagnosticsE2ETest, AServiceThatStopsOnItsOwnRaisesTheBalloonAndItsClickTheReason)
{
    struct Row {
        const wchar_t* Options;
        const wchar_t* Balloon;
        const wchar_t* Sentence;
        const wchar_t* Detail;
    };
    const Row rows[] = {
        {L"/dieafter=6000 /servicecode=7 \"/logline=java.io.IOException: No space left on device\"",
         L"Kestrin Server stopped unexpectedly. Click here to see why.", L"Kestrin Server stopped unexpectedly.",
         L"The disk is full"},
        {L"/dieafter=6000", L"Kestrin Server was stopped outside the Server Manager. Click here to see why.",
         L"Kestrin Server was stopped outside the Server Manager.", L"Exit code 0: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(WideToUtf8(row.Options));
        TManagerInstallation installation({PlainServerXml});
        const std::wstring log = installation.Root() + L"\\tomcat\\logs\\tomcat8-stderr.2026-12-15.log";
        WriteBytes(log, "");
        TFakeService tomcat(std::wstring(row.Options) + L" /listen=8080 \"/writelog=" + log + L"\"", SERVICE_DEMAND_START,
                            L"Tomcat8");
        Launch(installation);
        ASSERT_TRUE(tomcat.Start());
        ASSERT_SOON(Contains(Status(), L"running"));
        EXPECT_SOON(BalloonText() == row.Balloon);
        PostMessageW(_tray, TrayNotifyMessage, 1, NIN_BALLOONUSERCLICK);
        const HWND reason = Reason();
        ASSERT_TRUE(reason);
        EXPECT_EQ(row.Sentence, TextOf(GetDlgItem(reason, IDC_RS_SENTENCE)));
        EXPECT_TRUE(Contains(TextOf(GetDlgItem(reason, IDC_RS_DETAILS)), row.Detail))
            << WideToUtf8(TextOf(GetDlgItem(reason, IDC_RS_DETAILS)));
        ASSERT_TRUE(SignalStopEvent());
        EXPECT_TRUE(_manager->WaitForExit(60000));
        _manager.reset();
    }
}

// Two services that stop between the same two checks: a second balloon would take the first one's
// place, so one balloon tells of both and its click shows both reasons, each under its sentence.
TEST_F(DiagnosticsE2ETest, ServicesThatStopTogetherShareOneBalloonAndItsClickShowsEveryReason)
{
    // Checks far enough apart that both stops fall between the first two.
    TCheckInterval interval(8);
    TManagerInstallation installation({PlainServerXml});
    const std::wstring log = installation.Root() + L"\\tomcat\\logs\\tomcat8-stderr.2026-12-15.log";
    WriteBytes(log, "");
    TFakeService tomcat(L"/dieafter=5000 /servicecode=7 \"/logline=java.io.IOException: No space left on device\" "
                        L"/listen=8080 \"/writelog=" +
                            log + L"\"",
                        SERVICE_DEMAND_START, L"Tomcat8");
    TFakeService pgsql(L"/dieafter=5000", SERVICE_DEMAND_START, L"pgsql");
    ASSERT_TRUE(tomcat.Start());
    ASSERT_TRUE(pgsql.Start());
    Launch(installation);
    ASSERT_SOON(Contains(Status(), L"running"));
    const std::wstring web = L"Kestrin Server stopped unexpectedly.";
    const std::wstring database = L"PostgreSQL Server was stopped outside the Server Manager.";
    ASSERT_SOON(BalloonText() == web + L" " + database + L" Click here to see why.");
    PostMessageW(_tray, TrayNotifyMessage, 1, NIN_BALLOONUSERCLICK);
    const HWND reason = Reason();
    ASSERT_TRUE(reason);
    EXPECT_EQ(web + L" " + database, TextOf(GetDlgItem(reason, IDC_RS_SENTENCE)));
    const std::wstring text = TextOf(GetDlgItem(reason, IDC_RS_DETAILS));
    const size_t webAt = text.find(web + L"\r\n"), databaseAt = text.find(database + L"\r\n");
    ASSERT_EQ(0u, webAt) << WideToUtf8(text);
    ASSERT_NE(std::wstring::npos, databaseAt) << WideToUtf8(text);
    EXPECT_TRUE(Contains(text.substr(0, databaseAt), L"The disk is full")) << WideToUtf8(text);
    EXPECT_TRUE(Contains(text.substr(databaseAt), L"Exit code 0: ")) << WideToUtf8(text);
    ASSERT_TRUE(SignalStopEvent());
    EXPECT_TRUE(_manager->WaitForExit(60000));
    _manager.reset();
}

// Stops by our own commands are no surprise: neither the Stop button's nor the restart's.
TEST_F(DiagnosticsE2ETest, AStopOfOursRaisesNoBalloon)
{
    // Checks far enough apart that each command has ended before the next check sees its stop:
    // only the count of commands begun since the last check tells that the stop was ours.
    TCheckInterval interval(5);
    TFakeService tomcat(L"/stopdelay=600 /listen=8080", SERVICE_DEMAND_START, L"Tomcat8");
    TManagerInstallation installation({PlainServerXml});
    ASSERT_TRUE(tomcat.Start());
    Launch(installation);
    ASSERT_SOON(Contains(Status(), L"running"));
    PostMessageW(_tray, WM_COMMAND, IDM_RESTART, 0);
    EXPECT_SOON(ServiceState(L"Tomcat8") == SERVICE_STOP_PENDING);
    EXPECT_SOON(ServiceState(L"Tomcat8") == SERVICE_RUNNING);
    ASSERT_SOON(Contains(Status(), L"running"));
    PressButton(_main, IDC_STOPBUTTON);
    // The check that shows the stop has decided about it already: the balloon comes before the status.
    ASSERT_SOON(Status() == L"Kestrin Server is stopped");
    EXPECT_EQ(L"", BalloonText());
}

// The Logs dialog lists the files of both services' log folders, newest first, and Copy
// diagnostics saves the report beside them and puts the same text on the clipboard.
TEST_F(DiagnosticsE2ETest, TheLogsDialogListsTheLogsAndCopyDiagnosticsSavesAndCopiesTheReport)
{
    TRegistryState registry;
    SetMultiString(JavaKey, L"Options",
                   {L"-Dcatalina.home=C:\\Kestrin\\tomcat", L"-Djavax.net.ssl.keyStorePassword=hunter2-secret"});
    SetDword(JavaKey, L"JvmMx", 768);
    TManagerInstallation installation({PlainServerXml, false, true});
    const std::wstring logs = installation.Root() + L"\\tomcat\\logs\\";
    WriteBytes(logs + L"catalina.2026-12-14.log", "old\r\n");
    WriteBytes(logs + L"catalina.2026-12-15.log", "INFO [main] Server startup in [1502] milliseconds\r\n");
    WriteBytes(installation.Root() + L"\\pgsql\\data\\log\\postgresql-2026-12-15_180401.log", "LOG:  ready\r\n");
    // Times set apart, so "newest first" has one answer.
    const std::pair<std::wstring, int> ages[] = {{logs + L"catalina.2026-12-14.log", 3},
                                                 {logs + L"catalina.2026-12-15.log", 1},
                                                 {installation.Root() + L"\\pgsql\\data\\log\\postgresql-2026-12-15_180401.log", 2}};
    for (const auto& [path, hoursAgo] : ages)
        std::filesystem::last_write_time(std::filesystem::path(path),
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(hoursAgo));
    TFakeService tomcat(L"", SERVICE_DEMAND_START, L"Tomcat8");
    Launch(installation);

    PostMessageW(_tray, WM_COMMAND, IDM_LOGS, 0);
    HWND dialog = nullptr;
    ASSERT_SOON((dialog = _manager->FindWindowOfClass(L"TLogsForm", 0)) && Shown(dialog));
    const HWND list = GetDlgItem(dialog, IDC_LG_LIST);
    ASSERT_EQ(3, Ask(list, LVM_GETITEMCOUNT));
    const wchar_t* const names[] = {L"catalina.2026-12-15.log", L"postgresql-2026-12-15_180401.log",
                                    L"catalina.2026-12-14.log"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(names[i], ListViewCell(list, _manager->Id(), i, 0)) << i;
    EXPECT_EQ(L"51", ListViewCell(list, _manager->Id(), 0, 2));
    EXPECT_TRUE(Contains(ListViewCell(list, _manager->Id(), 1, 1), L"pgsql\\data\\log"));

    PressButton(dialog, IDC_LG_COPY);
    ASSERT_SOON(Contains(TextOf(GetDlgItem(dialog, IDC_LG_STATUS)), L"Saved as "));
    const std::wstring status = TextOf(GetDlgItem(dialog, IDC_LG_STATUS));
    const std::wstring saved = status.substr(status.find(L"Saved as ") + 9);
    EXPECT_TRUE(Contains(saved, L"\\tomcat\\logs\\diagnostics-")) << WideToUtf8(saved);
    const std::string report = ReadAll(saved);
    for (const char* part : {"== Programs ==", "Server Manager version: ", "== Windows ==", "Windows version: 6.2",
                             "== Services ==", "Tomcat8:", "Start type: manual", "State: stopped",
                             "pgsql: not available: ", "== Ports ==", "Tomcat8 HTTP 8080: ",
                             "Tomcat8 AJP 8009: ", "== Java runtime and heap ==", "JvmMx: 768",
                             "-Dcatalina.home=C:\\Kestrin\\tomcat", "-Djavax.net.ssl.keyStorePassword=********",
                             "== Logs ==", "   INFO [main] Server startup in [1502] milliseconds", "   LOG:  ready"})
        EXPECT_NE(std::string::npos, report.find(part)) << part << "\n" << report;
    EXPECT_EQ(std::string::npos, report.find("hunter2"));
    EXPECT_EQ(Utf8ToWide(report), ClipboardText());
    // The saved report joins the list.
    EXPECT_SOON(Ask(list, LVM_GETITEMCOUNT) == 4);
}
} // namespace
