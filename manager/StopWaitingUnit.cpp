#include "StopWaitingUnit.h"

#include "Application.h"

#include <utility>

namespace {
HANDLE StopEvent = nullptr;
}

void TStopWaitingThread::OpenStopEvent()
{
    // Auto-reset and not signalled; an existing event of this name is opened instead.
    StopEvent = CreateEventW(nullptr, FALSE, FALSE, L"LarkspireEventStopSvcMgr");
}

void TStopWaitingThread::Create()
{
    if (StopEvent)
        (new TStopWaitingThread(std::exchange(StopEvent, nullptr)))->Start();
}

void TStopWaitingThread::Execute()
{
    WaitForSingleObject(hEvent, INFINITE);
    CloseHandle(hEvent);
    hEvent = nullptr;
    Synchronize(CloseApp);
}

void TStopWaitingThread::CloseApp() { Application().Terminate(); }
