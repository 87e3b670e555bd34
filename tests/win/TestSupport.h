// Helpers shared by the Windows tests.
#pragma once

#include <windows.h>

#include "WinSecurity.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A program built beside the running test (fakesvc.exe, conchild.exe, ...).
std::wstring HelperPath(const std::wstring& fileName);
// A name no other test process uses at the same time.
std::wstring UniqueName(const std::wstring& stem);

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TTempFolder {
public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    const std::wstring& Path() const { return _path; }
    // Creates a file (and its folders) below the temporary folder; returns its full path.
    std::wstring WriteFile(const std::wstring& relative, const std::string& bytes) const;

private:
    std::wstring _path;
};

// Polls every 50 ms until condition holds or timeoutMs passes; returns whether it held. The
// default limit is generous: waiting for an event costs only the time it takes, and a loaded
// machine (or one that runs 32-bit code under emulation) can take many times the usual.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 60000);

// Reads a whole file; empty when it cannot be read.
std::string ReadWholeFile(const std::wstring& path);
// Whether a process with this image file name (no path) is running.
bool IsProcessRunning(const std::wstring& imageName);

// A file's or folder's DACL as read back with GetNamedSecurityInfoW: whether it is protected from
// what its folder would pass on, and its allowing ACEs (SID text, access mask, inheritance flags).
struct TAllowedAce {
    std::wstring Sid;
    ACCESS_MASK Mask = 0;
    BYTE Flags = 0;
};
struct TDaclFacts {
    bool Read = false;
    bool Protected = false;
    std::vector<TAllowedAce> Aces;
    // Any ACE of another kind (a deny, an audit): none of ours has one.
    bool OtherAces = false;
    // The SIDs of the ACEs, sorted.
    std::vector<std::wstring> Sids() const;
};
TDaclFacts DaclOf(const std::wstring& path);
// Whether `path` holds a protected DACL of exactly these allowing ACEs, in this order (SID, access
// mask and inheritance flags). Windows keeps a DACL as it was set. Debian's Wine keeps only what
// Unix permission bits hold (the others' bits read back as an Everyone ACE; SYSTEM and the file's
// owner are always listed; never protected): where a probe finds that, only whether Everyone is let
// in is compared, which still tells a file made with the folder's default rules from one given ours.
testing::AssertionResult HoldsProtectedDacl(const std::wstring& path, const std::vector<TAllowedAce>& expected);
// Sets the DACL of a file from SDDL, as an administrator would tighten it ("D:P..." protects it).
bool SetDacl(const std::wstring& path, const std::wstring& sddl);

// Registers fakesvc.exe with the given options, under a fresh name unless one is given (a given
// name still held by a service being deleted is waited for), and removes it again, stopped and with
// every handle closed (else the name stays taken), and waits a while for the service manager to
// let the name go.
class TFakeService {
public:
    explicit TFakeService(const std::wstring& options, DWORD startType = SERVICE_DEMAND_START,
                          const std::wstring& name = {});
    ~TFakeService();
    TFakeService(const TFakeService&) = delete;
    TFakeService& operator=(const TFakeService&) = delete;
    const std::wstring& Name() const { return _name; }
    // Starts the service and waits until it runs; false when it did not.
    bool Start() const;
    QUERY_SERVICE_CONFIGW* Config(std::unique_ptr<unsigned char[]>& buffer) const;

private:
    std::wstring _name;
};

// A link to a folder for one test, removed again at the end without touching what it names.
// On Windows a junction, which needs no privilege. Wine 8 makes neither a junction
// (FSCTL_SET_REPARSE_POINT fails with ERROR_NOT_SUPPORTED) nor a symbolic link
// (CreateSymbolicLinkW reports success and makes nothing), but it shows a Unix symbolic link to
// a folder as a folder reparse point: there ln makes one, as a Unix program that Wine starts
// without a handle to wait on, so the link is waited for by looking.
class TFolderLink {
public:
    TFolderLink(const std::wstring& link, const std::wstring& target);
    ~TFolderLink();
    TFolderLink(const TFolderLink&) = delete;
    TFolderLink& operator=(const TFolderLink&) = delete;

    // Whether a link to a folder is there now.
    bool Made() const;

private:
    bool MakeJunction(const std::wstring& target);
    // Runs a Unix command line, then waits until the link is there (or gone) as `made` says.
    bool RunUnix(const std::wstring& command, bool made) const;

    const std::wstring _link;
    std::wstring _unixLink;
};

// Named objects made by someone other than an administrator, as a squatter would.
enum class TObjectKind { Mutex, Event, Mapping };
// Creates an object of the kind under the name, owned by the given well-known SID (a user, or
// Everyone) and open to Everyone. The owner is set through SetSecurityInfo after the creation
// when setOwnerLater (as a program that changes an object it made), in the creating descriptor
// otherwise. Wine keeps the owner it is given (it checks no ownership rights). Null on failure.
HANDLE CreateForeignObject(TObjectKind kind, const std::wstring& name, WELL_KNOWN_SID_TYPE owner, bool setOwnerLater);
// The owner of a kernel object as a string SID ("S-1-5-32-544"); empty when it cannot be read.
std::wstring OwnerOf(HANDLE object);
// The DACL of a kernel object as "allowed:SID" entries with their access masks, in order, e.g.
// {"A:S-1-5-18:001f0001", ...}; {"<none>"} for an object without a DACL, {"<unreadable>"}.
std::vector<std::string> DaclOf(HANDLE object);
// Empty when the object is owned by the Administrators and its DACL holds exactly two entries,
// SYSTEM's and then the Administrators', each granting full access (GENERIC_ALL or allAccess, as
// the system maps it for the kind); what differs otherwise.
std::string AdministratorsOnlyProblem(HANDLE object, DWORD allAccess);
