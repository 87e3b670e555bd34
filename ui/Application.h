// The program's window-thread object: the forms in creation order, the hidden
// application window that owns them and serves synchronous calls from workers,
// and the message loop.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

class TForm;

class TApplication {
public:
    // Creates the hidden application window; call once, on the thread that will run the loop.
    void Initialize(HINSTANCE instance);
    HINSTANCE Instance() const { return FInstance; }
    // The hidden window that owns every form, so no form gets a taskbar button of its own.
    HWND Handle() const { return FHandle; }

    const std::wstring& Title() const { return FTitle; }
    void SetTitle(const std::wstring& title);

    // Forms register themselves when created; the first registered is the main form.
    void AddForm(TForm* form);
    void RemoveForm(TForm* form);
    const std::vector<TForm*>& Forms() const { return FForms; }
    TForm* MainForm() const { return FForms.empty() ? nullptr : FForms.front(); }

    // Whether Run shows the main form before the loop; start-up steps clear it.
    bool ShowMainForm = true;
    // Shows the main form (unless told not to) and runs the message loop until Terminate.
    int Run();
    // Asks the loop to end; safe from any thread.
    void Terminate();
    bool Terminated() const { return FTerminated; }
    // Handles every message waiting for this thread, then returns.
    void ProcessMessages();

    bool IsWindowThread() const { return GetCurrentThreadId() == FThreadId; }
    // Runs fn on the window thread and waits for it; an exception thrown by fn is
    // rethrown here. Served inside modal dialogs and message boxes as well.
    void Synchronize(const std::function<void()>& fn);
    // Gives msg to the dialog keyboard handling (Tab, Enter, Esc, mnemonics) of the form
    // it is meant for; true when that form took it. Every loop of the window thread, the
    // modal ones included, calls it, so modeless forms keep their keys while a modal form
    // runs. A disabled form (the owner of a modal one) is left out: no Enter or Esc of its
    // controls becomes a command while it is disabled.
    bool DispatchToDialogs(MSG& msg);

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    HINSTANCE FInstance = nullptr;
    HWND FHandle = nullptr;
    DWORD FThreadId = 0;
    std::wstring FTitle;
    std::vector<TForm*> FForms;
    volatile bool FTerminated = false;
};

// The one application object of the program.
TApplication& Application();
