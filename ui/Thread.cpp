#include "Thread.h"

#include "Application.h"

#include <windows.h>

bool TThread::Start(void** ended)
{
    const HANDLE thread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    if (!thread) {
        delete this;
        return false;
    }
    if (ended)
        *ended = thread;
    else
        CloseHandle(thread);
    return true;
}

void TThread::Synchronize(const std::function<void()>& fn) { Application().Synchronize(fn); }

unsigned long __stdcall TThread::ThreadProc(void* self)
{
    auto* thread = static_cast<TThread*>(self);
    try {
        thread->Execute();
    } catch (...) {
        // A worker's failure ends only that worker; it reports what it must itself.
    }
    delete thread;
    return 0;
}
