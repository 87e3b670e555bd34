#include "TestSupport.h"

#include "UtilsUnit.h"
#include "WinHandles.h"
#include "WinText.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>
#include <tlhelp32.h>
#include <winioctl.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
// Every program a test program starts (the Server Manager, the Updater, the scripts they run)
// ends with it, however it ends: a test that ctest stops at its time limit must not leave a
// Server Manager running into the next test, which would find it and fail too. The job's only
// handle is this process's; when the process ends, the system closes it and ends the job's
// processes. Services are not in it: the service manager starts them.
const HANDLE TestProgramJob = [] {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job && (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits)) ||
                !AssignProcessToJobObject(job, GetCurrentProcess()))) {
        CloseHandle(job);
        job = nullptr;
    }
    return job;
}();
} // namespace

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs)
{
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount64() >= end)
            return false;
        Sleep(50);
    }
}

std::wstring HelperPath(const std::wstring& fileName)
{
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    return path.substr(0, path.find_last_of(L'\\') + 1) + fileName;
}

std::wstring UniqueName(const std::wstring& stem)
{
    // Wine reuses process ids quickly, and a service of an earlier test may still be
    // on its way out under its name: the start time keeps the names apart.
    static const ULONGLONG started = GetTickCount64();
    static std::atomic<int> counter{0};
    return stem + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(started % 1000000) + L"_" +
           std::to_wstring(++counter);
}

TTempFolder::TTempFolder()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    _path = std::wstring(temp) + UniqueName(L"kstest");
    CreateDirectoryW(_path.c_str(), nullptr);
}

TTempFolder::~TTempFolder() { DeleteDirectory(_path); }

std::wstring TTempFolder::WriteFile(const std::wstring& relative, const std::string& bytes) const
{
    const std::wstring full = _path + L"\\" + relative;
    for (size_t slash = full.find(L'\\', _path.size() + 1); slash != std::wstring::npos;
         slash = full.find(L'\\', slash + 1))
        CreateDirectoryW(full.substr(0, slash).c_str(), nullptr);
    std::ofstream out(std::filesystem::path(full), std::ios::binary);
    out << bytes;
    out.close();
    // A fixture that was not written would let a test pass on what it never saw.
    EXPECT_FALSE(out.fail()) << "the fixture file " << WideToUtf8(full) << " could not be written";
    return full;
}

std::string ReadWholeFile(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool IsProcessRunning(const std::wstring& imageName)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    bool found = false;
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok && !found; ok = Process32NextW(snapshot, &entry))
        found = _wcsicmp(entry.szExeFile, imageName.c_str()) == 0;
    CloseHandle(snapshot);
    return found;
}

TFakeService::TFakeService(const std::wstring& options, DWORD startType, const std::wstring& name)
    : _name(name.empty() ? UniqueName(L"KsFake") : name)
{
    const unique_schandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    const std::wstring command = L"\"" + HelperPath(L"fakesvc.exe") + L"\" " + options;
    // A fixed name (Tomcat8, pgsql) may still belong to the service of the test before, deleted but
    // not yet let go by the service manager (its process is still ending, which takes a while on a
    // loaded machine; Wine then says the name exists): the name is waited for until it is free, with
    // a generous limit.
    unique_schandle service;
    DWORD error = ERROR_SUCCESS;
    WaitUntil([&] {
        service.reset(CreateServiceW(manager.get(), _name.c_str(), _name.c_str(), SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, startType, SERVICE_ERROR_NORMAL, command.c_str(),
                                     nullptr, nullptr, nullptr, nullptr, nullptr));
        error = service ? ERROR_SUCCESS : GetLastError();
        return error != ERROR_SERVICE_MARKED_FOR_DELETE && error != ERROR_SERVICE_EXISTS;
    });
    EXPECT_TRUE(service) << "CreateService failed: " << error;
}

TFakeService::~TFakeService()
{
    const unique_schandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    unique_schandle service(OpenServiceW(manager.get(), _name.c_str(), SERVICE_ALL_ACCESS));
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    auto query = [&] {
        return QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                    sizeof(status), &needed);
    };
    if (query() && status.dwCurrentState != SERVICE_STOPPED) {
        // A service that is still starting or refuses to stop is ended the hard way.
        SERVICE_STATUS ignored;
        if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &ignored)) {
            const unique_handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, status.dwProcessId));
            TerminateProcess(process.get(), 1);
            WaitForSingleObject(process.get(), 5000);
        } else {
            WaitUntil([&] { return !query() || status.dwCurrentState == SERVICE_STOPPED; });
        }
    }
    if (!DeleteService(service.get()) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
        return;
    // The service manager lets a deleted service go once its process has ended, which can come a
    // little after the stop was reported; until then a service of the same name cannot be made.
    // Not waited for without end: under Wine, a handle whose closing failed (its RPC layer, with
    // two threads calling at once) holds the service until the test program ends.
    service.reset();
    WaitUntil(
        [&] {
            const unique_schandle still(OpenServiceW(manager.get(), _name.c_str(), SERVICE_QUERY_STATUS));
            return !still && GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST;
        },
        3000);
}

bool TFakeService::Start() const
{
    const unique_schandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const unique_schandle service(OpenServiceW(manager.get(), _name.c_str(), SERVICE_START | SERVICE_QUERY_STATUS));
    if (!StartServiceW(service.get(), 0, nullptr))
        return false;
    SERVICE_STATUS status{};
    bool queried = true;
    return WaitUntil([&] {
               queried = QueryServiceStatus(service.get(), &status) != FALSE;
               return !queried || status.dwCurrentState == SERVICE_RUNNING;
           }) &&
           queried;
}

QUERY_SERVICE_CONFIGW* TFakeService::Config(std::unique_ptr<unsigned char[]>& buffer) const
{
    const unique_schandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    const unique_schandle service(OpenServiceW(manager.get(), _name.c_str(), SERVICE_QUERY_CONFIG));
    DWORD needed = 0;
    QueryServiceConfigW(service.get(), nullptr, 0, &needed);
    buffer = std::make_unique<unsigned char[]>(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.get());
    EXPECT_TRUE(QueryServiceConfigW(service.get(), config, needed, &needed));
    return config;
}

namespace {
// The Unix path of a Windows one; empty outside Wine.
std::wstring UnixName(const std::wstring& path)
{
    using TUnixName = char*(CDECL*)(const wchar_t*);
    const auto unixName = reinterpret_cast<TUnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* name = unixName == nullptr ? nullptr : unixName(path.c_str());
    if (name == nullptr)
        return {};
    const std::wstring text = Utf8ToWide(name);
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}
} // namespace

TFolderLink::TFolderLink(const std::wstring& link, const std::wstring& target) : _link(link)
{
    if (MakeJunction(target))
        return;
    const std::wstring unixTarget = UnixName(target);
    const std::wstring unixLink = UnixName(link);
    if (!unixTarget.empty() && !unixLink.empty() &&
        RunUnix(L"/bin/ln -s \"" + unixTarget + L"\" \"" + unixLink + L"\"", true))
        _unixLink = unixLink;
}

TFolderLink::~TFolderLink()
{
    if (!_unixLink.empty())
        RunUnix(L"/bin/rm -f \"" + _unixLink + L"\"", false);
    else if (Made())
        RemoveDirectoryW(_link.c_str());
}

bool TFolderLink::Made() const
{
    const DWORD attributes = GetFileAttributesW(_link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool TFolderLink::MakeJunction(const std::wstring& target)
{
    // REPARSE_DATA_BUFFER's mount point form, which only the driver kit's headers declare.
    struct {
        DWORD ReparseTag;
        WORD ReparseDataLength;
        WORD Reserved;
        WORD SubstituteNameOffset;
        WORD SubstituteNameLength;
        WORD PrintNameOffset;
        WORD PrintNameLength;
        WCHAR PathBuffer[1024];
    } buffer{};
    const std::wstring substitute = L"\\??\\" + target;
    const size_t substituteBytes = substitute.size() * sizeof(WCHAR);
    const size_t targetBytes = target.size() * sizeof(WCHAR);
    buffer.ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
    buffer.SubstituteNameLength = static_cast<WORD>(substituteBytes);
    buffer.PrintNameOffset = static_cast<WORD>(substituteBytes + sizeof(WCHAR));
    buffer.PrintNameLength = static_cast<WORD>(targetBytes);
    buffer.ReparseDataLength = static_cast<WORD>(8 + substituteBytes + targetBytes + 2 * sizeof(WCHAR));
    std::copy(substitute.begin(), substitute.end(), buffer.PathBuffer);
    std::copy(target.begin(), target.end(), buffer.PathBuffer + substitute.size() + 1);
    if (!CreateDirectoryW(_link.c_str(), nullptr))
        return false;
    const HANDLE link = CreateFileW(_link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    DWORD returned = 0;
    const bool made = link != INVALID_HANDLE_VALUE &&
                      DeviceIoControl(link, FSCTL_SET_REPARSE_POINT, &buffer, 8 + buffer.ReparseDataLength, nullptr, 0,
                                      &returned, nullptr);
    if (link != INVALID_HANDLE_VALUE)
        CloseHandle(link);
    if (!made)
        RemoveDirectoryW(_link.c_str());
    return made;
}

bool TFolderLink::RunUnix(const std::wstring& command, bool made) const
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring line = command;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    if (process.hProcess != nullptr)
        CloseHandle(process.hProcess);
    if (process.hThread != nullptr)
        CloseHandle(process.hThread);
    for (int look = 0; look < 300 && Made() != made; ++look)
        Sleep(20);
    return Made() == made;
}

std::vector<std::wstring> TDaclFacts::Sids() const
{
    std::vector<std::wstring> sids;
    for (const TAllowedAce& ace : Aces)
        sids.push_back(ace.Sid);
    std::sort(sids.begin(), sids.end());
    return sids;
}

TDaclFacts DaclOf(const std::wstring& path)
{
    TDaclFacts facts;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return facts;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    facts.Read = dacl != nullptr && GetSecurityDescriptorControl(descriptor, &control, &revision);
    facts.Protected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; facts.Read && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace))
            break;
        const auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            facts.OtherAces = true;
            continue;
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        wchar_t* sid = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<PSID>(&allowed->SidStart), &sid)) {
            facts.Aces.push_back({sid, allowed->Mask, header->AceFlags});
            LocalFree(sid);
        }
    }
    LocalFree(descriptor);
    return facts;
}

bool SetDacl(const std::wstring& path, const std::wstring& sddl)
{
    // SetFileSecurityW, not SetNamedSecurityInfoW, which Wine ignores for files.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    const bool set = SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    return set;
}

namespace {
// Whether this system keeps a file's DACL as set, probed once on a file of the temporary folder.
bool KeepsDaclsAsSet()
{
    static const bool keeps = [] {
        TTempFolder folder;
        const std::wstring probe = folder.WriteFile(L"probe.txt", "probe");
        if (!SetDacl(probe, L"D:P(A;;FA;;;BA)(A;;FR;;;S-1-5-19)"))
            return true;
        const TDaclFacts facts = DaclOf(probe);
        const bool kept = facts.Protected && facts.Sids() == std::vector<std::wstring>{L"S-1-5-19", L"S-1-5-32-544"};
        // Only Wine is allowed to drop a DACL; on Windows a failing probe fails the tests.
        return kept || !GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
    }();
    return keeps;
}

std::string AcesText(const std::vector<TAllowedAce>& aces)
{
    std::ostringstream text;
    for (const TAllowedAce& ace : aces)
        text << " (" << WideToUtf8(ace.Sid) << " mask 0x" << std::hex << ace.Mask << " flags 0x"
             << static_cast<unsigned>(ace.Flags) << std::dec << ")";
    return text.str();
}
} // namespace

testing::AssertionResult HoldsProtectedDacl(const std::wstring& path, const std::vector<TAllowedAce>& expected)
{
    const TDaclFacts facts = DaclOf(path);
    if (!facts.Read)
        return testing::AssertionFailure() << "no DACL read from " << WideToUtf8(path);
    const auto everyone = [](const std::vector<TAllowedAce>& aces) {
        return std::any_of(aces.begin(), aces.end(), [](const TAllowedAce& ace) { return ace.Sid == L"S-1-1-0"; });
    };
    const std::string found = "found" + AcesText(facts.Aces) + (facts.Protected ? ", protected" : ", not protected") +
                              "; expected" + AcesText(expected);
    if (!KeepsDaclsAsSet()) {
        if (everyone(facts.Aces) != everyone(expected))
            return testing::AssertionFailure() << "Wine: Everyone " << (everyone(expected) ? "missing" : "let in")
                                               << ": " << found;
        return testing::AssertionSuccess();
    }
    constexpr BYTE Inheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE | INHERITED_ACE;
    bool same = facts.Protected && !facts.OtherAces && facts.Aces.size() == expected.size();
    for (size_t i = 0; same && i < expected.size(); ++i)
        same = facts.Aces[i].Sid == expected[i].Sid && facts.Aces[i].Mask == expected[i].Mask &&
               (facts.Aces[i].Flags & Inheritance) == (expected[i].Flags & Inheritance);
    if (!same)
        return testing::AssertionFailure() << found;
    return testing::AssertionSuccess();
}

namespace {
std::wstring SidText(PSID sid)
{
    LPWSTR text = nullptr;
    if (!sid || !ConvertSidToStringSidW(sid, &text))
        return {};
    std::wstring result = text;
    LocalFree(text);
    return result;
}
} // namespace

HANDLE CreateForeignObject(TObjectKind kind, const std::wstring& name, WELL_KNOWN_SID_TYPE owner, bool setOwnerLater)
{
    BYTE ownerSid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(ownerSid);
    if (!CreateWellKnownSid(owner, nullptr, ownerSid, &size))
        return nullptr;
    // Open to everyone, as a squatter that wants the program to find and use its object.
    const std::wstring sddl = (setOwnerLater ? L"" : L"O:" + SidText(ownerSid)) + L"D:(A;;GA;;;WD)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    HANDLE object = nullptr;
    switch (kind) {
    case TObjectKind::Mutex: object = CreateMutexW(&attributes, FALSE, name.c_str()); break;
    case TObjectKind::Event: object = CreateEventW(&attributes, FALSE, FALSE, name.c_str()); break;
    case TObjectKind::Mapping:
        object = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, 4096, name.c_str());
        break;
    }
    LocalFree(descriptor);
    if (object && setOwnerLater &&
        SetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, ownerSid, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
        CloseHandle(object);
        return nullptr;
    }
    return object;
}

std::wstring OwnerOf(HANDLE object)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return {};
    std::wstring text = SidText(owner);
    LocalFree(descriptor);
    return text;
}

std::vector<std::string> DaclOf(HANDLE object)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return {"<unreadable>"};
    std::vector<std::string> entries;
    if (!dacl)
        entries.push_back("<none>");
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace))
            continue;
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            entries.push_back("type " + std::to_string(header->AceType));
            continue;
        }
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        char mask[16];
        snprintf(mask, sizeof(mask), "%08lx", static_cast<unsigned long>(allowed->Mask));
        entries.push_back("A:" + WideToUtf8(SidText(const_cast<DWORD*>(&allowed->SidStart))) + ":" + mask);
    }
    LocalFree(descriptor);
    return entries;
}

std::string AdministratorsOnlyProblem(HANDLE object, DWORD allAccess)
{
    const std::wstring owner = OwnerOf(object);
    if (owner != L"S-1-5-32-544")
        return "owner " + WideToUtf8(owner);
    const std::vector<std::string> dacl = DaclOf(object);
    std::vector<std::string> sids;
    for (const std::string& entry : dacl) {
        const size_t sidEnd = entry.rfind(':');
        if (entry.rfind("A:", 0) != 0 || sidEnd < 2)
            return "entry " + entry;
        const unsigned long mask = std::stoul(entry.substr(sidEnd + 1), nullptr, 16);
        if (mask != GENERIC_ALL && mask != allAccess)
            return "access of " + entry;
        sids.push_back(entry.substr(2, sidEnd - 2));
    }
    if (sids != std::vector<std::string>{"S-1-5-18", "S-1-5-32-544"}) {
        std::string listed;
        for (const std::string& entry : dacl)
            listed += entry + " ";
        return "DACL " + listed;
    }
    return {};
}
