#include "NamedObjects.h"

#include <aclapi.h>
#include <sddl.h>

#include <functional>

namespace {
// Owner Administrators; DACL protected (nothing inherited), SYSTEM and Administrators all access.
const wchar_t AdministratorsOnly[] = L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";

bool IsSid(PSID sid, WELL_KNOWN_SID_TYPE type)
{
    return sid && IsValidSid(sid) && IsWellKnownSid(sid, type);
}

// Runs the creation and says what it found under the name.
TNamedObject Classify(const std::function<HANDLE()>& create)
{
    TNamedObject result;
    SetLastError(ERROR_SUCCESS);
    HANDLE handle = create();
    const DWORD error = GetLastError();
    if (!handle) {
        // Denied: an object of ours would let an administrator in. Invalid handle: the name is
        // held by an object of another type.
        if (error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_HANDLE)
            result.Origin = TNamedObjectOrigin::Taken;
        result.Error = error;
        return result;
    }
    if (error != ERROR_ALREADY_EXISTS) {
        result.Handle = handle;
        result.Origin = TNamedObjectOrigin::Created;
        return result;
    }
    if (!OwnedBySystemOrAdministrators(handle)) {
        CloseHandle(handle);
        result.Origin = TNamedObjectOrigin::Taken;
        return result;
    }
    result.Handle = handle;
    result.Origin = TNamedObjectOrigin::Existing;
    return result;
}
} // namespace

SECURITY_ATTRIBUTES* AdministratorsOnlyAttributes()
{
    static SECURITY_ATTRIBUTES attributes = [] {
        SECURITY_ATTRIBUTES built{sizeof(built), nullptr, FALSE};
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        // Freed never: the descriptor serves every object of the process's life.
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(AdministratorsOnly, SDDL_REVISION_1, &descriptor,
                                                                 nullptr))
            built.lpSecurityDescriptor = descriptor;
        return built;
    }();
    // Without the descriptor an object would get the default one, open to its session: no object.
    return attributes.lpSecurityDescriptor ? &attributes : nullptr;
}

bool OwnedBySystemOrAdministrators(HANDLE object)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    const bool trusted = IsSid(owner, WinLocalSystemSid) || IsSid(owner, WinBuiltinAdministratorsSid);
    LocalFree(descriptor);
    return trusted;
}

TNamedObject CreateNamedMutex(const std::wstring& name, bool initialOwner)
{
    SECURITY_ATTRIBUTES* const attributes = AdministratorsOnlyAttributes();
    if (!attributes)
        return {nullptr, TNamedObjectOrigin::Failed, ERROR_INVALID_SECURITY_DESCR};
    return Classify([&] { return CreateMutexW(attributes, initialOwner, name.c_str()); });
}

TNamedObject CreateNamedEvent(const std::wstring& name, bool manualReset, bool initialState)
{
    SECURITY_ATTRIBUTES* const attributes = AdministratorsOnlyAttributes();
    if (!attributes)
        return {nullptr, TNamedObjectOrigin::Failed, ERROR_INVALID_SECURITY_DESCR};
    return Classify([&] { return CreateEventW(attributes, manualReset, initialState, name.c_str()); });
}

TNamedObject CreateNamedMapping(const std::wstring& name, DWORD size)
{
    SECURITY_ATTRIBUTES* const attributes = AdministratorsOnlyAttributes();
    if (!attributes)
        return {nullptr, TNamedObjectOrigin::Failed, ERROR_INVALID_SECURITY_DESCR};
    return Classify([&] {
        return CreateFileMappingW(INVALID_HANDLE_VALUE, attributes, PAGE_READWRITE, 0, size, name.c_str());
    });
}

TNamedObject OpenNamedMutex(const std::wstring& name, DWORD access)
{
    SetLastError(ERROR_SUCCESS);
    const HANDLE handle = OpenMutexW(access | READ_CONTROL, FALSE, name.c_str());
    if (!handle) {
        const DWORD error = GetLastError();
        return {nullptr,
                error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_HANDLE ? TNamedObjectOrigin::Taken
                                                                               : TNamedObjectOrigin::Failed,
                error};
    }
    if (!OwnedBySystemOrAdministrators(handle)) {
        CloseHandle(handle);
        return {nullptr, TNamedObjectOrigin::Taken, 0};
    }
    return {handle, TNamedObjectOrigin::Existing, 0};
}

std::wstring NameTakenText(const std::wstring& name)
{
    return L"The system object \"" + name +
           L"\" is held by a program that does not run as an administrator or as the system. "
           L"Another user or program may be trying to block or control this program.";
}
