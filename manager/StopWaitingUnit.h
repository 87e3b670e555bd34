// Ends the Server Manager when another program sets the named stop event.
#pragma once

#include "Thread.h"

#include <windows.h>

class TStopWaitingThread : public TThread {
public:
    // Creates the stop event, or opens it when it exists, on the calling thread: a program that
    // sets it as soon as the manager runs finds it. Without it the manager runs on without this
    // facility; when someone else holds the name, Create says so. Once; window thread.
    static void OpenStopEvent();
    // Starts waiting on the stop event (when there is one); the thread frees itself. Called after
    // the main window's first paint: a thread started before it holds the window thread up for
    // some milliseconds while the process's libraries greet it.
    static void Create();

protected:
    void Execute() override;

private:
    explicit TStopWaitingThread(HANDLE event) : hEvent(event) {}
    // Asks the application to end; runs on the window thread.
    static void CloseApp();
    HANDLE hEvent = nullptr;
};
