// Ends the Server Manager when another program sets the named stop event.
#pragma once

#include "Thread.h"

#include <windows.h>

class TStopWaitingThread : public TThread {
public:
    // Starts waiting at once; the thread frees itself.
    static void Create();

protected:
    void Execute() override;

private:
    // Asks the application to end; runs on the window thread.
    static void CloseApp();
    HANDLE hEvent = nullptr;
};
