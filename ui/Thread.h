// A worker that runs Execute on a thread of its own and frees itself when it
// ends; nobody waits for it. It reaches windows only through Synchronize.
#pragma once

#include <functional>

class TThread {
public:
    virtual ~TThread() = default;
    // Starts the thread; the object belongs to it from now on (create it with new).
    // When the thread cannot be created the object is freed and false returned.
    // With `ended`, the caller gets a handle it owns that is signalled once the thread,
    // and so the object's destruction, has ended.
    bool Start(void** ended = nullptr);

protected:
    TThread() = default;
    virtual void Execute() = 0;
    // Runs fn on the window thread while this thread waits.
    static void Synchronize(const std::function<void()>& fn);

private:
    static unsigned long __stdcall ThreadProc(void* self);
};
