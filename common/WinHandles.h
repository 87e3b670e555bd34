// Owning wrappers for Win32 handles: each closes its handle exactly once and
// keeps the caller's GetLastError() intact across the close, so an error
// path can still report the code that made it fail.
#pragma once

#include <windows.h>

#include <utility>

template <typename Traits>
class unique_resource {
public:
    using type = typename Traits::type;

    unique_resource() = default;
    explicit unique_resource(type value) : _value(value) {}
    unique_resource(const unique_resource&) = delete;
    unique_resource& operator=(const unique_resource&) = delete;
    unique_resource(unique_resource&& other) noexcept : _value(other.release()) {}
    unique_resource& operator=(unique_resource&& other) noexcept
    {
        reset(other.release());
        return *this;
    }
    ~unique_resource() { reset(); }

    type get() const { return _value; }
    explicit operator bool() const { return _value != Traits::invalid(); }
    // Address for an out-parameter; whatever was held is closed first.
    type* put()
    {
        reset();
        return &_value;
    }
    type release() { return std::exchange(_value, Traits::invalid()); }
    void reset(type value = Traits::invalid())
    {
        if (_value != Traits::invalid()) {
            const DWORD error = GetLastError();
            Traits::close(_value);
            SetLastError(error);
        }
        _value = value;
    }

private:
    type _value = Traits::invalid();
};

struct HandleTraits {
    using type = HANDLE;
    static type invalid() { return nullptr; }
    static void close(type h) { CloseHandle(h); }
};
struct FindHandleTraits {
    using type = HANDLE;
    static type invalid() { return INVALID_HANDLE_VALUE; }
    static void close(type h) { FindClose(h); }
};
struct ServiceHandleTraits {
    using type = SC_HANDLE;
    static type invalid() { return nullptr; }
    static void close(type h) { CloseServiceHandle(h); }
};
struct RegKeyTraits {
    using type = HKEY;
    static type invalid() { return nullptr; }
    static void close(type h) { RegCloseKey(h); }
};
struct SidTraits {
    using type = PSID;
    static type invalid() { return nullptr; }
    static void close(type sid) { FreeSid(sid); }
};

// Kernel object handles whose "none" is null (processes, threads, pipes, tokens, events).
using unique_handle = unique_resource<HandleTraits>;
using unique_find = unique_resource<FindHandleTraits>;
using unique_schandle = unique_resource<ServiceHandleTraits>;
using unique_hkey = unique_resource<RegKeyTraits>;
// A SID from AllocateAndInitializeSid.
using unique_sid = unique_resource<SidTraits>;
