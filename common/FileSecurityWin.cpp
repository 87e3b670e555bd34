#include "FileSecurity.h"
#include "WinSecurity.h"

#include "WinHandles.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

namespace {
struct LocalDeleter {
    void operator()(void* memory) const { LocalFree(memory); }
};
} // namespace

std::wstring TokenUserSid()
{
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
        return {};
    const unique_handle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return {};
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return {};
    std::wstring sid = text;
    LocalFree(text);
    return sid;
}

std::wstring AdministratorsOnlyFolderSddl() { return L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"; }

std::wstring AdministratorsOnlyFileSddl() { return L"D:P(A;;FA;;;SY)(A;;FA;;;BA)"; }

std::wstring AdministratorsAndTokenUserSddl()
{
    std::wstring sddl = AdministratorsOnlyFileSddl();
    const std::wstring user = TokenUserSid();
    // SYSTEM (a scheduled task) is named already; without a user the file is the administrators'.
    if (!user.empty() && user != L"S-1-5-18")
        sddl += L"(A;;FA;;;" + user + L")";
    return sddl;
}

TSecurityDescriptor::TSecurityDescriptor(const std::wstring& sddl)
{
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &_descriptor, nullptr)) {
        _error = GetLastError();
        _descriptor = nullptr;
        return;
    }
    _attributes = {sizeof(_attributes), _descriptor, FALSE};
}

TSecurityDescriptor::~TSecurityDescriptor()
{
    if (_descriptor)
        LocalFree(_descriptor);
}

namespace {
// Sets `dacl` on `path`, protected from what the folder above passes on or not. SetNamedSecurityInfoW
// passes a folder's inheritable rules on to what it holds already; Wine ignores it for files and
// folders, so the descriptor is also set with SetFileSecurityW, which both systems apply as given.
DWORD ApplyDacl(const std::wstring& path, PACL dacl, bool protect)
{
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION | (protect ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    if (const DWORD error =
            SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
        error != ERROR_SUCCESS)
        return error;
    SECURITY_DESCRIPTOR descriptor;
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, protect ? SE_DACL_PROTECTED : 0) ||
        !SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, &descriptor))
        return GetLastError();
    return ERROR_SUCCESS;
}

bool IsProtected(PSECURITY_DESCRIPTOR descriptor)
{
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    return GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED);
}
} // namespace

DWORD SetDaclFromSddl(const std::wstring& path, const std::wstring& sddl)
{
    const TSecurityDescriptor descriptor(sddl);
    if (!descriptor.Descriptor())
        return descriptor.Error();
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor.Descriptor(), &present, &dacl, &defaulted))
        return GetLastError();
    return ApplyDacl(path, dacl, IsProtected(descriptor.Descriptor()));
}

DWORD CreateFolderWithDacl(const std::wstring& folder, const std::wstring& sddl)
{
    TSecurityDescriptor descriptor(sddl);
    if (!descriptor.Attributes())
        return descriptor.Error();
    if (CreateDirectoryW(folder.c_str(), descriptor.Attributes()))
        return ERROR_SUCCESS;
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (error != ERROR_ALREADY_EXISTS || attributes == INVALID_FILE_ATTRIBUTES ||
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return error;
    // An earlier run's folder, or one the installer made: what this run writes there is as secret.
    return SetDaclFromSddl(folder, sddl);
}

DWORD CopyDacl(const std::wstring& from, const std::wstring& to)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    const DWORD read = GetNamedSecurityInfoW(from.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                             nullptr, &dacl, nullptr, &raw);
    if (read != ERROR_SUCCESS)
        return read;
    const std::unique_ptr<void, LocalDeleter> descriptor(raw);
    // A DACL that inherits keeps inheriting: the new file lies in the same folder.
    return ApplyDacl(to, dacl, IsProtected(raw));
}

std::error_code KeepSecurityOf(const std::filesystem::path& replaced, const std::filesystem::path& replacement)
{
    if (GetFileAttributesW(replaced.c_str()) == INVALID_FILE_ATTRIBUTES)
        return {};
    const DWORD error = CopyDacl(replaced.wstring(), replacement.wstring());
    return {static_cast<int>(error), std::system_category()};
}
