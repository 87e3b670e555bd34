#include "StopWaitingUnit.h"

#include "Application.h"
#include "MessageBox.h"
#include "NamedObjects.h"
#include "MegaUtils.h"

#include <utility>

namespace {
// Known to the installer and the other programs that end the manager: the name stays as it is.
const wchar_t StopEventName[] = L"LarkspireEventStopSvcMgr";
HANDLE StopEvent = nullptr;
bool StopEventTaken = false;

// On a thread of its own: the window thread goes on with the start while the box is open.
DWORD WINAPI ReportTakenStopEvent(void*)
{
    ShowMessageBox(NameTakenText(StopEventName) +
                       L"\nKestrin Server Manager runs on, but other programs cannot ask it to end.",
                   GetText("res_error", "Error"), MB_OK | MB_ICONERROR);
    return 0;
}
} // namespace

void TStopWaitingThread::OpenStopEvent()
{
    // Auto-reset and not signalled; an existing event of this name is opened instead, when it is
    // an administrator's. One that someone else made is never waited on: its maker could end
    // the manager whenever it liked.
    const TNamedObject event = CreateNamedEvent(StopEventName, false, false);
    StopEvent = event.Handle;
    StopEventTaken = event.Origin == TNamedObjectOrigin::Taken;
}

void TStopWaitingThread::Create()
{
    if (std::exchange(StopEventTaken, false))
        if (const HANDLE reporter = CreateThread(nullptr, 0, ReportTakenStopEvent, nullptr, 0, nullptr))
            CloseHandle(reporter);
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
