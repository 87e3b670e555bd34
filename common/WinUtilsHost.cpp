// Facts about the machine and the process: name, addresses, folders, rights.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "WinHandles.h"
#include "WinUtilsUnit.h"

#include <memory>
#include <new>

namespace {
// Enough for 13 interfaces; grown when a machine has more.
constexpr DWORD InterfaceListStart = 1024;
constexpr DWORD InterfaceListLimit = 1024 * 1024;

std::wstring DottedQuad(const in_addr& addr)
{
    const auto* b = reinterpret_cast<const unsigned char*>(&addr.s_addr);
    return std::to_wstring(b[0]) + L'.' + std::to_wstring(b[1]) + L'.' + std::to_wstring(b[2]) + L'.' +
           std::to_wstring(b[3]);
}

void AppendInterfaceAddresses(SOCKET s, std::wstring& sInt)
{
    for (DWORD size = InterfaceListStart; size <= InterfaceListLimit; size *= 2) {
        auto buffer = std::make_unique<INTERFACE_INFO[]>(size / sizeof(INTERFACE_INFO) + 1);
        DWORD bytes = 0;
        if (WSAIoctl(s, SIO_GET_INTERFACE_LIST, nullptr, 0, buffer.get(), size, &bytes, nullptr, nullptr) != 0) {
            const int error = WSAGetLastError();
            if (error == WSAEFAULT || error == WSAENOBUFS)
                continue;
            return;
        }
        const DWORD count = bytes / sizeof(INTERFACE_INFO);
        for (DWORD i = 0; i < count; ++i) {
            const std::wstring address = DottedQuad(buffer[i].iiAddress.AddressIn.sin_addr);
            if (address != L"127.0.0.1")
                sInt += address + L"\r\n";
        }
        return;
    }
}
} // namespace

std::wstring TWinUtils::GetComputerNetName()
{
    wchar_t name[256];
    DWORD size = 256;
    if (!GetComputerNameW(name, &size))
        return {};
    return std::wstring(name, size);
}

void TWinUtils::EnumIP(std::wstring& sInt)
{
    sInt.clear();
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0)
        return;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s != INVALID_SOCKET) {
        try {
            AppendInterfaceAddresses(s, sInt);
        } catch (const std::bad_alloc&) {
            // What was listed so far stays.
        }
        closesocket(s);
    }
    WSACleanup();
}

std::wstring TWinUtils::GetSystemDir()
{
    wchar_t dir[MAX_PATH + 1];
    const UINT n = GetSystemDirectoryW(dir, MAX_PATH + 1);
    return n > 0 && n <= MAX_PATH ? std::wstring(dir, n) : std::wstring();
}

std::wstring TWinUtils::GetCommandInterpreter()
{
    // A 32-bit program gets the same folder here; its own system folder is redirected to it too.
    wchar_t dir[MAX_PATH + 1];
    const UINT n = GetSystemWow64DirectoryW(dir, MAX_PATH + 1);
    if (n > 0 && n <= MAX_PATH) {
        const std::wstring cmd = std::wstring(dir, n) + L"\\cmd.exe";
        if (GetFileAttributesW(cmd.c_str()) != INVALID_FILE_ATTRIBUTES)
            return cmd;
    }
    const std::wstring system = GetSystemDir();
    return system.empty() ? system : system + L"\\cmd.exe";
}

std::wstring TWinUtils::GetWinDir()
{
    wchar_t dir[MAX_PATH + 1];
    const UINT n = GetWindowsDirectoryW(dir, MAX_PATH + 1);
    return n > 0 && n <= MAX_PATH ? std::wstring(dir, n) : std::wstring();
}

bool TWinUtils::IsAdmin()
{
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    unique_sid administrators;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0,
                                  0, 0, 0, administrators.put()))
        return false;
    // Membership as access checks see it: the thread's impersonation token when it has
    // one, else the process token; a group present only for deny does not count.
    BOOL member = FALSE;
    return CheckTokenMembership(nullptr, administrators.get(), &member) && member;
}
