// The window layer's guarantees that workers rely on.
#include "Application.h"
#include "Components.h"
#include "Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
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
        for (int i = 0; i < 200 && !(box = FindWindowW(L"#32770", L"UiTest box")); ++i)
            Sleep(50);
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
    for (int i = 0; i < 400 && count < 2; ++i) {
        Application().ProcessMessages();
        Sleep(10);
    }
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
} // namespace
