// The stack protector's canary and failure paths (-fstack-protector-strong, FORTIFY), linked into
// each shipped program in place of libssp's. libssp sets its canary up in a constructor through
// CryptAcquireContext, which loads the crypto provider and the DLLs it imports before wWinMain can
// restrict where DLLs come from: under Wine bcrypt.dll and crypt32.dll were then looked for beside
// the program. This set-up loads nothing. Its value mixes what the C runtime of Microsoft's
// compiler mixes for its own stack cookie (the time, the performance counter, the process and
// thread ids, the tick count) with the address of the stack, which the system randomises.
// Defined here, the symbols keep libssp's ssp.o out of the link; its checked functions
// (__memcpy_chk...) still come from libssp and end in __chk_fail below.
#include <windows.h>

#include <cstdint>

extern "C" {
void* __stack_chk_guard = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x2f8a6c1dd4e3b597ULL));

// STATUS_STACK_BUFFER_OVERRUN, as a program built with Microsoft's /GS ends: no handler of the
// damaged process runs.
[[noreturn]] void __stack_chk_fail()
{
    TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
    __builtin_trap();
}

[[noreturn]] void __chk_fail()
{
    TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
    __builtin_trap();
}
}

namespace {
std::uint64_t Mixed(std::uint64_t value)
{
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ULL;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

// First among the constructors, before C++ static objects are built. No function whose frame
// checks the canary is running while it changes: the C runtime that calls constructors has none.
__attribute__((constructor(101), no_stack_protector)) void SetUpStackGuard()
{
    FILETIME time{};
    GetSystemTimeAsFileTime(&time);
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    std::uint64_t value = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    value = Mixed(value ^ static_cast<std::uint64_t>(counter.QuadPart));
    value = Mixed(value ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^ GetCurrentThreadId());
    value = Mixed(value ^ GetTickCount64() ^ reinterpret_cast<std::uintptr_t>(&value));
    // A zero byte first stops string copies short of the rest of the canary.
    __stack_chk_guard = reinterpret_cast<void*>(static_cast<std::uintptr_t>(value & ~static_cast<std::uint64_t>(0xff)));
}
} // namespace
