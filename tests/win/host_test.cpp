/*
 * Checks the host queries of TWinUtils and the Windows version helpers against answers the tests
 * get from the system themselves. The address test walks the returned text line by line and leaves
 * the form of each address to a small parser. The two administrator tests belong together: one
 * asks on the plain process token, the other puts a restricted token on the thread, asks, and then
 * returns to the process token.
 */
#include "TestSupport.h"
#include "WinHandles.h"
#include "WinUtilsUnit.h"
#include "WinVer.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <sstream>

namespace {
TEST(HostTest, ComputerNameIsTheSystemsName)
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(name, &size));
    // On success the system sets size to the length without the terminating NUL, so exactly the
    // name is compared.
    EXPECT_EQ(TWinUtils::GetComputerNetName(), std::wstring(name, size));
}

bool IsDottedQuad(const std::wstring& s)
{
    int parts = 0;
    std::wstringstream in(s);
    std::wstring part;
    while (std::getline(in, part, L'.')) {
        // The order matters: all_of is true for an empty part, so emptiness is tested first, and
        // the limit of three digits keeps stoi from overflowing. "256" passes the digit test and
        // fails the range test.
        if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), iswdigit) ||
            std::stoi(part) > 255)
            return false;
        ++parts;
    }
    return parts == 4;
}

// Every line an IPv4 address other than 127.0.0.1, each ended by CR LF. Run in a
// network namespace with many interfaces (enumip-netns.sh), the count is checked too.
TEST(HostTest, EnumIPListsIPv4AddressesOneALine)
{
    std::wstring text = L"stale";
    TWinUtils::EnumIP(text);
    size_t lines = 0;
    // Empty text gives zero lines, which is accepted here.
    for (size_t start = 0; start < text.size(); ++lines) {
        const size_t end = text.find(L"\r\n", start);
        ASSERT_NE(end, std::wstring::npos) << "last line without CR LF";
        const std::wstring address = text.substr(start, end - start);
        EXPECT_TRUE(IsDottedQuad(address)) << address;
        EXPECT_NE(address, L"127.0.0.1");
        start = end + 2;
    }
    wchar_t expected[16];
    if (GetEnvironmentVariableW(L"KS_EXPECT_ADDRESSES", expected, 16)) {
        EXPECT_EQ(lines, std::wcstoul(expected, nullptr, 10)) << std::string(text.begin(), text.end());
    }
}

TEST(HostTest, SystemFolderLiesInTheWindowsFolder)
{
    const std::wstring win = TWinUtils::GetWinDir();
    const std::wstring sys = TWinUtils::GetSystemDir();
    ASSERT_FALSE(win.empty());
    EXPECT_EQ(_wcsicmp(sys.c_str(), (win + L"\\system32").c_str()), 0) << sys;
}

TEST(HostTest, VersionAsReportedWithoutCompatibilityDeclarations)
{
    EXPECT_TRUE(IsWinNT());
    EXPECT_EQ(GetWinVersion(), wvWinVista);
    EXPECT_TRUE(IsNtMinorAtLeast1());
}

TEST(IsAdminTest, ElevatedAdministratorCounts)
{
    // Wine runs every process as an elevated administrator.
    EXPECT_TRUE(TWinUtils::IsAdmin());
}

TEST(IsAdminTest, AdministratorsOnlyForDenyDoNotCount)
{
    HANDLE raw = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &raw));
    const unique_handle process(raw);
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    unique_sid admins;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                         0, admins.put()));
    // A SID listed as disabled stays in the new token but counts only for deny entries.
    SID_AND_ATTRIBUTES disable{admins.get(), 0};
    HANDLE restricted = nullptr;
    if (!CreateRestrictedToken(process.get(), 0, 1, &disable, 0, nullptr, 0, nullptr, &restricted))
        GTEST_SKIP() << "this system cannot make a restricted token: " << GetLastError();
    const unique_handle primary(restricted);
    HANDLE raw2 = nullptr;
    // SetThreadToken takes an impersonation token, so the restricted primary token is duplicated
    // into one.
    ASSERT_TRUE(DuplicateToken(primary.get(), SecurityImpersonation, &raw2));
    const unique_handle impersonation(raw2);
    ASSERT_TRUE(SetThreadToken(nullptr, impersonation.get()));
    // The answer is kept until the thread is back on its own token, so the expectations don't run
    // restricted.
    const bool admin = TWinUtils::IsAdmin();
    RevertToSelf();
    EXPECT_FALSE(admin) << "a deny-only Administrators group was counted";
    EXPECT_TRUE(TWinUtils::IsAdmin()) << "back on the process token";
}
} // namespace
