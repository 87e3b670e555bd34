// Takes screenshots of the Server Manager's windows as a user meets them: the main
// window, the progress dialog of a start, every page of the settings dialog, the reason
// dialog of a start that failed and the Logs dialog. Run
// by scripts/screenshots.sh once per screen resolution (DPI).
//   usage: uishots.exe FOLDER   writes FOLDER\<window>.bmp
#include "SettingsSession.h"
#include "res/resource.h"

#include <winsock2.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {
// What the screen shows of the window, frame included, as a 24-bit bottom-up BMP file.
bool SaveWindowShot(HWND window, const std::wstring& path)
{
    // The pixels are copied from the screen, not from the window itself, so whatever lies over the
    // window would end up in the picture. The window is therefore raised, redrawn with its
    // children and frame, and given half a second to settle.
    SetForegroundWindow(window);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    Sleep(500);
    RECT r{};
    // An empty rectangle has no bitmap to make, so the shot fails here, before there is any GDI
    // object to release.
    if (!GetWindowRect(window, &r) || r.right <= r.left || r.bottom <= r.top)
        return false;
    const int width = r.right - r.left, height = r.bottom - r.top;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    // The positive height asks for rows from the bottom up, the order a BMP file stores them in,
    // so the bits can be written out unchanged.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB};
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool copied = false;
    if (memory && bitmap) {
        const HGDIOBJ old = SelectObject(memory, bitmap);
        copied = BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY) != FALSE;
        // GDI may still hold the copy in its batch; the bits are read straight from memory below,
        // so the batch has to be carried out first.
        GdiFlush();
        // A bitmap that is still selected into a device context cannot be deleted, so the old one
        // goes back before the clean-up.
        SelectObject(memory, old);
    }
    // Each BMP row is padded to a multiple of 4 bytes: a width of 101 gives 303 bytes of pixels
    // and a stride of 304.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
    const size_t imageSize = stride * static_cast<size_t>(height);
    bool written = false;
    if (copied) {
        BITMAPFILEHEADER file{};
        file.bfType = 0x4D42;
        // A 24-bit image has no colour table, so the pixels follow the two headers directly, at 14
        // + 40 = 54.
        file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
        file.bfSize = static_cast<DWORD>(file.bfOffBits + imageSize);
        std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(&file), sizeof(file));
        out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(info.bmiHeader));
        out.write(static_cast<const char*>(bits), static_cast<std::streamsize>(imageSize));
        out.close();
        // Asked after the close, so that a failure to write out the last buffered bytes counts
        // too.
        written = static_cast<bool>(out);
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return written;
}

// For failures that leave the later shots without their window; the result is the exit code that
// wmain returns.
int Fail(const char* what)
{
    std::fprintf(stderr, "uishots: %s\n", what);
    return 1;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
        return Fail("usage: uishots.exe FOLDER");
    const std::wstring folder = argv[1];
    int failures = 0;
    // A missing shot is counted and the run goes on, so one run names each window that could not
    // be taken.
    const auto shoot = [&](HWND window, const wchar_t* name) {
        if (!window || !SaveWindowShot(window, folder + L"\\" + name + L".bmp")) {
            std::fprintf(stderr, "uishots: no screenshot of %ls\n", name);
            ++failures;
        }
    };

    // A web service slow enough to start that its progress dialog can be seen, and a running
    // database that fails its next start once the marker exists, logging why.
    TManagerInstallation installation({PlainServerXml});
    // Only the name is set here. The file must not exist until the database has run and stopped,
    // or its first start would fail as well.
    const std::wstring marker = installation.Root() + L"\\fail-database-start";
    const std::wstring databaseLog = installation.Root() + L"\\pgsql\\data\\log\\postgresql-2026-12-15_180401.log";
    // CreateDirectoryW makes one level at a time, so each parent comes before its child.
    CreateDirectoryW((installation.Root() + L"\\pgsql").c_str(), nullptr);
    CreateDirectoryW((installation.Root() + L"\\pgsql\\data").c_str(), nullptr);
    CreateDirectoryW((installation.Root() + L"\\pgsql\\data\\log").c_str(), nullptr);
    CreateDirectoryW((installation.Root() + L"\\tomcat\\logs").c_str(), nullptr);
    std::ofstream(databaseLog.c_str(), std::ios::binary)
        << "2026-12-15 18:04:01.100 CET [5120] LOG:  starting PostgreSQL 15.5, compiled by Visual C++ build 1937, "
           "64-bit\r\n";
    TFakeService web(L"/startdelay=6000 /waithint=1000", SERVICE_DEMAND_START, L"Tomcat8");
    TFakeService database(L"/failstartif=\"" + marker + L"\" /servicecode=1 \"/writelog=" + databaseLog +
                              L"\" \"/logline=2026-12-15 18:04:01.121 CET [5120] HINT:  Is another postmaster (PID "
                              L"4711) running in data directory C:/Kestrin/pgsql/data?\"",
                          SERVICE_DEMAND_START, L"pgsql");
    if (!database.Start())
        return Fail("the stand-in database service did not start");
    TManagerProcess manager(installation.Program());
    if (!manager.WaitForFirstCheck())
        return Fail("the Server Manager did not come up");
    const HWND main = manager.MainWindow();
    shoot(main, L"main-window");

    // Another program on the web service's HTTP port: the question before the start, answered No.
    {
        WSADATA data;
        const bool started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        const SOCKET holder = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(8080);
        // When the port cannot be held, the question would not appear; this counts as one failure
        // and the remaining windows are still taken.
        if (holder == INVALID_SOCKET || bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(holder, 1) != 0) {
            std::fprintf(stderr, "uishots: cannot hold port 8080 for the port question\n");
            ++failures;
        } else {
            PressButton(main, IDC_STARTBUTTON);
            const HWND question = FindDialog(manager.Id(), L"Port in use", 20000);
            shoot(question, L"port-owner-question");
            if (question)
                PressButton(question, IDNO);
            // Also returns at once when no question was found, because a null handle is not a
            // window.
            WaitUntil([&] { return !IsWindow(question); }, 5000);
        }
        // The port has to be free again before the next Start, which is meant to reach the
        // progress dialog and not the question.
        if (holder != INVALID_SOCKET)
            closesocket(holder);
        if (started)
            WSACleanup();
    }

    PressButton(main, IDC_STARTBUTTON);
    const HWND progress = manager.FindWindowOfClass(L"TServiceControlForm");
    if (!WaitUntil([&] { return IsWindowVisible(progress) != FALSE; }, 5000))
        return Fail("the progress dialog did not show");
    shoot(progress, L"progress-dialog");
    // The service takes six seconds to start; the settings are opened after its progress dialog
    // has gone.
    WaitUntil([&] { return !IsWindowVisible(progress); }, 30000);

    // Posted, because a sent message would hold this program until the handler returned.
    PostMessageW(main, WM_COMMAND, IDC_SETTINGSBUTTON, 0);
    const HWND settings = manager.FindWindowOfClass(L"TSettingsForm");
    if (!settings || !WaitUntil([&] { return IsWindowVisible(settings) != FALSE; }))
        return Fail("the settings dialog did not show");
    const HWND tree = GetDlgItem(settings, IDC_ST_TREEMENU);
    for (int page = 0; page < 4; ++page) {
        SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(TreeNode(tree, page)));
        shoot(settings, (L"settings-page-" + std::to_wstring(page + 1)).c_str());
    }
    PostMessageW(settings, WM_COMMAND, IDC_ST_CANCELBUTTON, 0);

    // The wait below is for pgsql, so entry 1 of the list has to be the database.
    SelectService(main, 1);
    PressButton(main, IDC_STOPBUTTON);
    if (!WaitUntil([] { return ServiceState(L"pgsql") == SERVICE_STOPPED; }))
        return Fail("the stand-in database service did not stop");
    // From here on the database refuses to start, which is what brings up the reason dialog.
    std::ofstream(marker.c_str()) << "fail";
    // The Start button has to be enabled again before it can be pressed; the Manager may notice
    // the stop a little later than the wait above.
    WaitUntil([&] { return IsWindowEnabled(GetDlgItem(main, IDC_STARTBUTTON)) != FALSE; });
    PressButton(main, IDC_STARTBUTTON);
    HWND reason = nullptr;
    // The window is looked up anew at each try, since it does not exist until the start has
    // failed; the last handle found stays in the variable for the shot.
    if (!WaitUntil([&] { return (reason = manager.FindWindowOfClass(L"TReasonForm", 0)) && IsWindowVisible(reason); }))
        return Fail("the reason dialog did not show");
    shoot(reason, L"reason-dialog");
    PostMessageW(reason, WM_COMMAND, IDC_RS_CLOSE, 0);

    PostMessageW(main, WM_COMMAND, IDC_LOGSBUTTON, 0);
    HWND logs = nullptr;
    if (!WaitUntil([&] { return (logs = manager.FindWindowOfClass(L"TLogsForm", 0)) && IsWindowVisible(logs); }))
        return Fail("the Logs dialog did not show");
    shoot(logs, L"logs-dialog");
    PostMessageW(logs, WM_COMMAND, IDC_LG_CLOSE, 0);
    return failures == 0 ? 0 : 1;
}
