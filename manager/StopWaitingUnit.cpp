#include "StopWaitingUnit.h"

#include "Application.h"

void TStopWaitingThread::Create() { (new TStopWaitingThread())->Start(); }

void TStopWaitingThread::Execute()
{
    // Auto-reset and not signalled; an existing event of this name is opened instead.
    hEvent = CreateEventW(nullptr, FALSE, FALSE, L"LarkspireEventStopSvcMgr");
    if (!hEvent)
        return;
    WaitForSingleObject(hEvent, INFINITE);
    CloseHandle(hEvent);
    hEvent = nullptr;
    Synchronize(CloseApp);
}

void TStopWaitingThread::CloseApp() { Application().Terminate(); }
