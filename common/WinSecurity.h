// Access rules for what the elevated programs write: their SDDL and applying them to files and
// folders. Both programs run as an administrator and write the database's contents (dumps, the
// archive with db.properties and the keystores, the Server Manager's backup); below Program Files
// a file inheriting its folder's rules could be read by every user.
#pragma once

#include <windows.h>

#include <string>

// SYSTEM and the Administrators full control, nothing inherited from above; for a folder, inherited
// by the files and folders created inside.
std::wstring AdministratorsOnlyFolderSddl();
std::wstring AdministratorsOnlyFileSddl();
// SYSTEM, the Administrators and the token user of this process (who asked for the file) full
// control, nothing inherited from above.
std::wstring AdministratorsAndTokenUserSddl();

// The SID of the account this process runs as, in SDDL's text form ("S-1-5-..."); empty when the
// token does not say.
std::wstring TokenUserSid();

// A security descriptor made from SDDL, for CreateFileW and CreateDirectoryW.
class TSecurityDescriptor {
public:
    explicit TSecurityDescriptor(const std::wstring& sddl);
    ~TSecurityDescriptor();
    TSecurityDescriptor(const TSecurityDescriptor&) = delete;
    TSecurityDescriptor& operator=(const TSecurityDescriptor&) = delete;
    // Null when the SDDL could not be converted (Error() says why): the caller then fails closed.
    SECURITY_ATTRIBUTES* Attributes() { return _descriptor ? &_attributes : nullptr; }
    PSECURITY_DESCRIPTOR Descriptor() const { return _descriptor; }
    DWORD Error() const { return _error; }

private:
    PSECURITY_DESCRIPTOR _descriptor = nullptr;
    SECURITY_ATTRIBUTES _attributes{};
    DWORD _error = ERROR_SUCCESS;
};

// Sets the DACL of an existing file or folder from SDDL (protected when the SDDL says "D:P").
DWORD SetDaclFromSddl(const std::wstring& path, const std::wstring& sddl);
// Creates `folder` with the DACL of `sddl`; a folder already there is given that DACL. The folders
// above must exist.
DWORD CreateFolderWithDacl(const std::wstring& folder, const std::wstring& sddl);
// Copies the DACL of `from` onto `to`, protected or not as it was on `from`.
DWORD CopyDacl(const std::wstring& from, const std::wstring& to);
