/*
 * Runs the window thread's message loop and brings work from other threads onto that thread.
 * Initialize records the thread and creates the hidden window, so it must come before any use of
 * the loop or the cross-thread calls. Away from the window thread, Synchronize sends and Terminate
 * posts a private message to that window, and WindowProc carries it out there. The loops here
 * offer a message to the forms' dialog handling before translating and dispatching it.
 */
#include "Application.h"

#include "Form.h"

#include <algorithm>
#include <exception>

namespace {
constexpr UINT WM_SYNCHRONIZE = WM_APP + 1;
constexpr UINT WM_TERMINATE = WM_APP + 2;
constexpr wchar_t ApplicationClass[] = L"TApplication";

// Lives on the waiting thread's stack; the pointer stays valid because SendMessageW returns only
// after WindowProc has finished with it.
struct TSyncCall {
    const std::function<void()>* Fn;
    std::exception_ptr Error;
};
} // namespace

TApplication& Application()
{
    static TApplication application;
    return application;
}

void TApplication::Initialize(HINSTANCE instance)
{
    FInstance = instance;
    FThreadId = GetCurrentThreadId();
    WNDCLASSEXW wc{sizeof(wc)};
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = ApplicationClass;
    RegisterClassExW(&wc);
    // A zero-size, never shown top-level window: it owns the forms and, unlike a
    // message-only window, receives broadcasts such as the session's end.
    FHandle = CreateWindowExW(WS_EX_TOOLWINDOW, ApplicationClass, FTitle.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                              nullptr, instance, nullptr);
}

void TApplication::SetTitle(const std::wstring& title)
{
    FTitle = title;
    if (FHandle)
        SetWindowTextW(FHandle, title.c_str());
}

void TApplication::AddForm(TForm* form) { FForms.push_back(form); }

void TApplication::RemoveForm(TForm* form) { FForms.erase(std::remove(FForms.begin(), FForms.end(), form), FForms.end()); }

bool TApplication::DispatchToDialogs(MSG& msg)
{
    // The first form that is the target or contains it decides alone; a disabled one yields false,
    // so the message is dispatched normally.
    for (TForm* form : FForms)
        if (form->Handle() && (msg.hwnd == form->Handle() || IsChild(form->Handle(), msg.hwnd)))
            return IsWindowEnabled(form->Handle()) && IsDialogMessageW(form->Handle(), &msg);
    return false;
}

int TApplication::Run()
{
    if (ShowMainForm && !FTerminated && MainForm())
        MainForm()->Show();
    MSG msg;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
    while (!FTerminated && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!DispatchToDialogs(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    FTerminated = true;
    return 0;
}

void TApplication::Terminate()
{
    if (IsWindowThread()) {
        FTerminated = true;
        PostQuitMessage(0);
    } else {
        PostMessageW(FHandle, WM_TERMINATE, 0, 0);
    }
}

void TApplication::ProcessMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            FTerminated = true;
            // PeekMessageW has removed the quit request, so it is posted again for the enclosing
            // loop to see.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (!DispatchToDialogs(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

void TApplication::Synchronize(const std::function<void()>& fn)
{
    if (IsWindowThread()) {
        fn();
        return;
    }
    TSyncCall call{&fn, nullptr};
    // A sent message is served by every message loop of the window thread,
    // modal dialogs and message boxes included, so a worker never deadlocks here.
    SendMessageW(FHandle, WM_SYNCHRONIZE, 0, reinterpret_cast<LPARAM>(&call));
    if (call.Error)
        std::rethrow_exception(call.Error);
}

LRESULT CALLBACK TApplication::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_SYNCHRONIZE: {
        auto* call = reinterpret_cast<TSyncCall*>(lParam);
        try {
            (*call->Fn)();
        } catch (...) {
            // Kept for the calling thread, since an exception must not unwind through the system's
            // message dispatch.
            call->Error = std::current_exception();
        }
        return 0;
    }
    case WM_TERMINATE:
        // Now on the window thread, so this call takes the branch that posts the quit message.
        Application().Terminate();
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}
