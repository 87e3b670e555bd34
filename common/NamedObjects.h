// The programs' named kernel objects (the single-instance guards, the stop event, the marks of
// commands under way). Both programs run elevated, but a name in the Global namespace is open
// to any user of any session, and a name of the session to every process in it, elevated or
// not: whoever creates a name first decides who may open it and, for a guard, whether our
// program believes another instance runs. Each object is therefore created so that only SYSTEM
// and the Administrators may open it, and an object of the name found already there counts as
// ours only when SYSTEM or the Administrators own it.
#pragma once

#include <windows.h>

#include <string>

enum class TNamedObjectOrigin {
    Created,  // the name was free; the handle is a new object with the administrators' DACL
    Existing, // the name was taken by an object SYSTEM or the Administrators own
    Taken,    // the name is held by anyone else, or by an object of another type; no handle
    Failed,   // the system refused for another reason; no handle
};

struct TNamedObject {
    HANDLE Handle = nullptr; // the caller closes it; null unless Created or Existing
    TNamedObjectOrigin Origin = TNamedObjectOrigin::Failed;
    DWORD Error = 0; // the system's code when Failed
};

// Security attributes (not inheritable) of a descriptor owned by the Administrators whose
// protected DACL grants SYSTEM and the Administrators full access and nobody else anything.
// Built once; lives as long as the process.
SECURITY_ATTRIBUTES* AdministratorsOnlyAttributes();

// Whether the object's owner is SYSTEM or the Administrators group. The owner, not the DACL:
// whoever created an object owns it and may rewrite its DACL at any time. The token owner of an
// elevated administrator is the Administrators group (Windows' default), and our objects are
// created with that owner explicitly whatever the machine's policy says; the user's own SID is
// not enough, as the same user's processes that are not elevated own their objects with it.
bool OwnedBySystemOrAdministrators(HANDLE object);

TNamedObject CreateNamedMutex(const std::wstring& name, bool initialOwner);
TNamedObject CreateNamedEvent(const std::wstring& name, bool manualReset, bool initialState);
TNamedObject CreateNamedMapping(const std::wstring& name, DWORD size);
// An existing mutex of the name, opened only when SYSTEM or the Administrators own it.
TNamedObject OpenNamedMutex(const std::wstring& name, DWORD access);

// The user's words for a name that someone else holds (the caller adds what it does instead).
std::wstring NameTakenText(const std::wstring& name);
