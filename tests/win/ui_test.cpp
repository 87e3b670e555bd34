// The window layer's guarantees that workers rely on.
#include "Application.h"
#include "Components.h"
#include "TestSupport.h"
#include "Thread.h"
#include "TrayIcon.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace {
class UiTest : public testing::Test {
protected:
    static void SetUpTestSuite() { Application().Initialize(GetModuleHandleW(nullptr)); }
};

TEST_F(UiTest, SynchronizeRunsOnTheWindowThreadEvenInsideAMessageBox)
{
    const DWORD windowThread = GetCurrentThreadId();
    std::atomic<DWORD> ranOn{0};
    std::thread worker([&] {
        // The window thread is inside a message box's own loop by now, or soon will be.
        Application().Synchronize([&] { ranOn = GetCurrentThreadId(); });
        HWND box = nullptr;
        WaitUntil([&] { return (box = FindWindowW(L"#32770", L"UiTest box")) != nullptr; });
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    MessageBoxW(nullptr, L"served while shown", L"UiTest box", MB_OK);
    worker.join();
    EXPECT_EQ(ranOn.load(), windowThread);
}

TEST_F(UiTest, SynchronizeHandsTheCallersErrorBack)
{
    std::string caught;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            Application().Synchronize([] { throw std::runtime_error("failed on the window thread"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        done = true;
    });
    while (!done) {
        Application().ProcessMessages();
        Sleep(10);
    }
    worker.join();
    EXPECT_EQ(caught, "failed on the window thread");
}

class TCountingThread : public TThread {
public:
    explicit TCountingThread(std::atomic<int>& count) : FCount(count) {}
    ~TCountingThread() override { ++FCount; }

protected:
    void Execute() override
    {
        Synchronize([this] { ++FCount; });
        throw std::runtime_error("a worker's failure stays in the worker");
    }

private:
    std::atomic<int>& FCount;
};

TEST_F(UiTest, ThreadsFreeThemselvesAfterTheirWorkEvenWhenItFails)
{
    std::atomic<int> count{0};
    ASSERT_TRUE((new TCountingThread(count))->Start());
    WaitUntil([&] {
        Application().ProcessMessages();
        return count >= 2;
    });
    EXPECT_EQ(count.load(), 2);
}
TEST_F(UiTest, FocusMarkShowsOnlyOnTheFocusedItemWhileTheWindowShowsFocus)
{
    const HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    const HWND button = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD | BS_OWNERDRAW, 0, 0, 20, 20, window, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(window && button);
    struct Row {
        UINT ItemState;
        bool HideFocus;
        bool Shown;
    };
    for (const Row& row : {Row{ODS_FOCUS, false, true}, Row{ODS_FOCUS | ODS_SELECTED, false, true},
                           Row{ODS_FOCUS, true, false}, Row{ODS_FOCUS | ODS_NOFOCUSRECT, false, false},
                           Row{ODS_SELECTED, false, false}, Row{0, false, false}}) {
        SCOPED_TRACE(testing::Message() << "state " << row.ItemState << " hidden " << row.HideFocus);
        // As after a mouse activation (hidden) or a key press (shown).
        SendMessageW(button, WM_UPDATEUISTATE, MAKEWPARAM(row.HideFocus ? UIS_SET : UIS_CLEAR, UISF_HIDEFOCUS), 0);
        if ((SendMessageW(button, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS) != row.HideFocus) {
            // Wine 8 keeps no focus-hiding state (WM_QUERYUISTATE answers 0 whatever was set):
            // the hidden case can only be shown on Windows.
            ASSERT_TRUE(row.HideFocus);
            continue;
        }
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_BUTTON;
        item.hwndItem = button;
        item.itemState = row.ItemState;
        EXPECT_EQ(FocusMarkShown(item), row.Shown);
    }
    DestroyWindow(window);
}

// Whether the shell holds the tray's icon now: changing an icon it does not hold fails.
bool ShellHoldsIcon(TTrayIcon& tray)
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = tray.Handle();
    data.uID = 1;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

TEST_F(UiTest, ATrayCommandsErrorIsShownNotSwallowed)
{
    Application().SetTitle(L"UiTest title");
    TTrayIcon tray;
    const HMENU menu = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 100, L"Fails"));
    tray.SetPopupMenu(menu);
    tray.OnCommand = [](UINT) { throw std::runtime_error("the command failed: access denied"); };
    std::wstring shown;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        HWND box = nullptr;
        WaitUntil([&] { return (box = FindWindowW(L"#32770", L"UiTest title")) != nullptr; });
        if (box) {
            wchar_t text[256] = {};
            GetDlgItemTextW(box, 0xFFFF, text, 256);
            shown = text;
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        done = true;
    });
    // As another program chooses a menu command: posted to the tray's window.
    PostMessageW(tray.Handle(), WM_COMMAND, 100, 0);
    while (!done) {
        Application().ProcessMessages();
        Sleep(10);
    }
    reader.join();
    DestroyMenu(menu);
    EXPECT_EQ(shown, L"the command failed: access denied");
}

// The icon leaves the notification area when told or when the session ends, and nothing
// the program does afterwards (a watcher's new image or hint, a restarted shell) brings it back.
TEST_F(UiTest, ADeletedTrayIconStaysGone)
{
    const HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 0);
    ASSERT_GE(ImageList_AddIcon(images, LoadIconW(nullptr, IDI_APPLICATION)), 0);
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    struct Row {
        const char* Case;
        std::function<void(TTrayIcon&)> End;
    };
    const Row rows[] = {
        {"deleted", [](TTrayIcon& tray) { tray.Delete(); }},
        {"session ends", [](TTrayIcon& tray) { SendMessageW(tray.Handle(), WM_ENDSESSION, TRUE, 0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Case);
        TTrayIcon tray;
        tray.SetImages(images);
        tray.SetImageIndex(0);
        tray.SetHint(L"shown");
        if (!ShellHoldsIcon(tray))
            GTEST_SKIP() << "no notification area answers here";
        row.End(tray);
        EXPECT_FALSE(ShellHoldsIcon(tray));
        tray.SetImageIndex(0);
        tray.SetHint(L"a late check");
        SendMessageW(tray.Handle(), taskbarCreated, 0, 0);
        tray.Show();
        EXPECT_FALSE(ShellHoldsIcon(tray));
    }
    // A session that is not ending after all leaves the icon alone.
    TTrayIcon tray;
    tray.SetImages(images);
    tray.SetImageIndex(0);
    SendMessageW(tray.Handle(), WM_ENDSESSION, FALSE, 0);
    EXPECT_TRUE(ShellHoldsIcon(tray));
    tray.Delete();
    ImageList_Destroy(images);
}
} // namespace
