// The window layer's guarantees that workers rely on.
#include "Application.h"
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
} // namespace
