/*
 * Checks the registry helpers for strings, multi-strings and integers against values written and
 * inspected with the plain Windows calls. The fixture gives each test a unique key, stores raw
 * bytes that the helpers themselves would not write, and reads back the stored type and size.
 * Paths given to the helpers end in the value name, and their last flag chooses the 64-bit view
 * when true and the 32-bit view when false. The string writer does not create a missing key, so
 * tests seed one first with StoreRaw or the integer writer.
 */
#include "TestSupport.h"
#include "UtilsUnit.h"
#include "WinHandles.h"

#include <gtest/gtest.h>

namespace {
// Every test works below its own key under HKLM\SOFTWARE\KestrinTests, in both views,
// and removes it afterwards.
class RegistryTest : public testing::Test {
protected:
    const std::wstring Key = L"SOFTWARE\\KestrinTests\\" + UniqueName(L"reg");

    void TearDown() override
    {
        // Tests write to either view, and a key in one is not removed through the other.
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
            RegDeleteTreeKey(view);
    }
    // With no subkey named, RegDeleteTreeW empties the opened parent and leaves the parent itself.
    // A view in which it cannot be opened is passed over.
    static void RegDeleteTreeKey(REGSAM view)
    {
        unique_hkey parent;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\KestrinTests", 0, KEY_ALL_ACCESS | view, parent.put()) ==
            ERROR_SUCCESS)
            RegDeleteTreeW(parent.get(), nullptr);
    }
    // Creates the test key in a view and stores raw data in it.
    void StoreRaw(const std::wstring& name, DWORD type, const void* data, DWORD size,
                  REGSAM view = KEY_WOW64_32KEY) const
    {
        unique_hkey key;
        // A failed ASSERT leaves only this helper; the calling test goes on. The size is in bytes
        // and stored as given, so a string can be kept without its NUL.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                                  key.put(), nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
    }
    // The value's type and size as stored, or -1 when it is not there.
    static long StoredSize(const std::wstring& key, const std::wstring& name, REGSAM view, DWORD* type = nullptr)
    {
        unique_hkey k;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, k.put()) != ERROR_SUCCESS)
            return -1;
        DWORD size = 0;
        // Without a data buffer the call reports only type and size. An empty value gives 0, which
        // stays distinct from the -1 for a missing one.
        if (RegQueryValueExW(k.get(), name.c_str(), nullptr, type, nullptr, &size) != ERROR_SUCCESS)
            return -1;
        return static_cast<long>(size);
    }
    std::wstring Path(const std::wstring& name) const { return Key + L"\\" + name; }
};

// Turns the expected exception into its message, so that a test can compare it. The marker text
// makes a call that raised nothing fail the comparison, and other exceptions pass through.
template <typename F>
std::wstring ErrorOf(F&& call)
{
    try {
        call();
    } catch (const ERegistryError& e) {
        return e.Message();
    }
    return L"(no error)";
}

TEST_F(RegistryTest, MissingKeyLeavesStringsAloneAndRaisesOnlyForIntegers)
{
    // The last part is the value name, so the key looked for is "Missing" below the test's own,
    // and the error names only 'Value'.
    const std::wstring path = Path(L"Missing\\Value");
    std::wstring text = L"preset";
    ReadRegString(path, HKEY_LOCAL_MACHINE, text, false);
    ReadRegString(path, HKEY_LOCAL_MACHINE, text, true);
    EXPECT_EQ(text, L"preset");
    EXPECT_TRUE(ReadRegMultiString(path, HKEY_LOCAL_MACHINE, false).empty());
    EXPECT_EQ(ErrorOf([&] { ReadRegInteger(path, HKEY_LOCAL_MACHINE); }), L"Failed to get data for 'Value'");
    EXPECT_NO_THROW(DeleteRegValue(path, HKEY_LOCAL_MACHINE, false));
}

TEST_F(RegistryTest, MissingOrEmptyValueLeavesTheStringAlone)
{
    // Zero bytes, not even a terminating NUL; this is treated like a missing value.
    StoreRaw(L"Empty", REG_SZ, L"", 0);
    std::wstring text = L"preset";
    ReadRegString(Path(L"Absent"), HKEY_LOCAL_MACHINE, text, false);
    ReadRegString(Path(L"Empty"), HKEY_LOCAL_MACHINE, text, false);
    EXPECT_EQ(text, L"preset");
}

TEST_F(RegistryTest, WrongTypesRaiseTheTypeErrorWithTheValueName)
{
    const wchar_t expand[] = L"%SystemRoot%";
    const DWORD number = 5;
    StoreRaw(L"Expand", REG_EXPAND_SZ, expand, sizeof(expand));
    StoreRaw(L"Binary", REG_BINARY, expand, sizeof(expand));
    StoreRaw(L"Number", REG_DWORD, &number, sizeof(number));
    // Four bytes are the digit and its NUL. Text that looks like a number is still refused by the
    // integer reader.
    StoreRaw(L"Text", REG_SZ, L"5", 4);
    std::wstring text;
    EXPECT_EQ(ErrorOf([&] { ReadRegString(Path(L"Binary"), HKEY_LOCAL_MACHINE, text, false); }),
              L"Invalid data type for 'Binary'");
    EXPECT_EQ(ErrorOf([&] { ReadRegString(Path(L"Number"), HKEY_LOCAL_MACHINE, text, false); }),
              L"Invalid data type for 'Number'");
    EXPECT_EQ(ErrorOf([&] { ReadRegMultiString(Path(L"Expand"), HKEY_LOCAL_MACHINE, false); }),
              L"Invalid data type for 'Expand'");
    EXPECT_EQ(ErrorOf([&] { ReadRegMultiString(Path(L"Number"), HKEY_LOCAL_MACHINE, false); }),
              L"Invalid data type for 'Number'");
    EXPECT_EQ(ErrorOf([&] { ReadRegInteger(Path(L"Text"), HKEY_LOCAL_MACHINE); }),
              L"Invalid data type for 'Text'");
}

// Procrun and administrators store paths as REG_EXPAND_SZ; such a value means "expand when read".
TEST_F(RegistryTest, ExpandableStringsReadWithTheirVariablesExpanded)
{
    // Two of these expand to 6000 characters from a stored text of only 28, so a buffer sized by
    // the stored text would be too small.
    const std::wstring longValue(3000, L'j');
    ASSERT_TRUE(SetEnvironmentVariableW(L"KS_TEST_JAVA", L"C:\\Java Runtimes"));
    ASSERT_TRUE(SetEnvironmentVariableW(L"KS_TEST_LONG", longValue.c_str()));
    // The variable must not exist: an unknown name stays in the text with its percent signs.
    SetEnvironmentVariableW(L"KS_TEST_UNSET", nullptr);
    struct Row {
        const char* Name;
        std::wstring Stored;
        std::wstring Read;
    };
    const Row rows[] = {
        {"Jvm", L"%KS_TEST_JAVA%\\jre\\bin\\server\\jvm.dll", L"C:\\Java Runtimes\\jre\\bin\\server\\jvm.dll"},
        {"Unset", L"%KS_TEST_UNSET%\\jvm.dll", L"%KS_TEST_UNSET%\\jvm.dll"},
        {"Plain", L"C:\\jre\\bin\\server\\jvm.dll", L"C:\\jre\\bin\\server\\jvm.dll"},
        {"LongerThanItsText", L"%KS_TEST_LONG%%KS_TEST_LONG%", longValue + longValue},
        {"NoNul", L"%KS_TEST_JAVA%", L"C:\\Java Runtimes"},
    };
    for (const Row& r : rows) {
        const std::wstring name(r.Name, r.Name + strlen(r.Name));
        const bool withNul = name != L"NoNul";
        // The flag adds one character for the NUL. "%KS_TEST_JAVA%" has 14 characters, so the last
        // row stores 28 bytes where 30 would include the NUL.
        StoreRaw(name, REG_EXPAND_SZ, r.Stored.c_str(), static_cast<DWORD>((r.Stored.size() + withNul) * 2));
        std::wstring text = L"preset";
        ReadRegString(Path(name), HKEY_LOCAL_MACHINE, text, false);
        EXPECT_EQ(text, r.Read) << r.Name;
    }
    // The environment belongs to the whole process, so the variables are removed for the tests
    // that follow.
    SetEnvironmentVariableW(L"KS_TEST_JAVA", nullptr);
    SetEnvironmentVariableW(L"KS_TEST_LONG", nullptr);
}

TEST_F(RegistryTest, StringWithoutTerminatingNulReadsCompletely)
{
    // A braced list of characters gets no NUL, so exactly 6 bytes are stored.
    const wchar_t data[] = {L'a', L'b', L'c'};
    StoreRaw(L"NoNul", REG_SZ, data, sizeof(data));
    std::wstring text;
    ReadRegString(Path(L"NoNul"), HKEY_LOCAL_MACHINE, text, false);
    EXPECT_EQ(text, L"abc");
}

TEST_F(RegistryTest, StringWriteReadRoundTripStoresTheNul)
{
    // Only creates the key, which the string writer needs. The literal holds three zeros and its
    // own NUL, which makes the 4 bytes of a DWORD.
    StoreRaw(L"Seed", REG_DWORD, "\0\0\0", 4);
    const std::wstring written = L"C:\\Kestrin Server\\jre\\bin\\server\\jvm.dll";
    WriteRegString(Path(L"Jvm"), written, HKEY_LOCAL_MACHINE, false);
    std::wstring read;
    ReadRegString(Path(L"Jvm"), HKEY_LOCAL_MACHINE, read, false);
    EXPECT_EQ(read, written);
    DWORD type = 0;
    // Two bytes for each character and two for the NUL.
    EXPECT_EQ(StoredSize(Key, L"Jvm", KEY_WOW64_32KEY, &type), long(written.size() * 2 + 2));
    EXPECT_EQ(type, DWORD(REG_SZ));
}

TEST_F(RegistryTest, StringWriterNeedsTheKeyIntegerWriterCreatesIt)
{
    const std::wstring path = Path(L"New\\Deeper\\RefreshTime");
    EXPECT_EQ(ErrorOf([&] { WriteRegString(path, L"x", HKEY_LOCAL_MACHINE, false); }),
              L"Failed to set data for 'RefreshTime'");
    // Creates both missing levels, "New" and "Deeper", after which the string writer succeeds in
    // the same key.
    WriteRegInteger(path, 4321, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(ReadRegInteger(path, HKEY_LOCAL_MACHINE), DWORD(4321));
    EXPECT_NO_THROW(WriteRegString(Path(L"New\\Deeper\\Language"), L"x", HKEY_LOCAL_MACHINE, false));
}

TEST_F(RegistryTest, MultiStringEntries)
{
    struct Row {
        const char* Name;
        std::wstring Data;
        std::vector<std::wstring> Expected;
    };
    // An entry counts only when a NUL ends it, and the final closing NUL adds none. "a\0b\0\0"
    // gives a and b; in "-Xmx512m\0-Dfoo=1" the second option has no NUL after it and is dropped.
    // The lengths are written out because the texts contain NULs, at which a plain literal would
    // be cut.
    const Row rows[] = {
        {"TwoEntries", std::wstring(L"a\0b\0\0", 5), {L"a", L"b"}},
        {"EmptyMiddleEntry", std::wstring(L"x\0\0y\0\0", 6), {L"x", L"", L"y"}},
        {"SingleNul", std::wstring(L"\0", 1), {}},
        {"TailAfterLastNulDropped", std::wstring(L"a\0bc", 4), {L"a"}},
        {"NoClosingNul", std::wstring(L"-Xmx512m\0-Dfoo=1", 17), {L"-Xmx512m"}},
    };
    for (const Row& r : rows) {
        const std::wstring name(r.Name, r.Name + strlen(r.Name));
        StoreRaw(name, REG_MULTI_SZ, r.Data.data(), static_cast<DWORD>(r.Data.size() * 2));
        EXPECT_EQ(ReadRegMultiString(Path(name), HKEY_LOCAL_MACHINE, false), r.Expected) << r.Name;
    }
}

TEST_F(RegistryTest, ThirtyTwoBitViewLandsUnderWow6432Node)
{
    WriteRegInteger(Path(L"Seed"), 1, HKEY_LOCAL_MACHINE);
    WriteRegString(Path(L"Where"), L"32", HKEY_LOCAL_MACHINE, false);
    // Cuts off "SOFTWARE" and puts the rest below Wow6432Node, where the 64-bit view shows what
    // was written in the 32-bit one.
    const std::wstring redirected = L"SOFTWARE\\Wow6432Node" + Key.substr(std::wstring(L"SOFTWARE").size());
    // "32" and its NUL are three characters of two bytes each.
    EXPECT_EQ(StoredSize(redirected, L"Where", KEY_WOW64_64KEY), 6);
    EXPECT_EQ(StoredSize(redirected, L"Seed", KEY_WOW64_64KEY), 4) << "the integer writer uses the 32-bit view";
    EXPECT_EQ(StoredSize(Key, L"Where", KEY_WOW64_64KEY), -1);
}

TEST_F(RegistryTest, SixtyFourBitFlagAddressesTheNativeView)
{
    // The seed must lie in the 64-bit view, or the string writer would find no key there.
    StoreRaw(L"Seed", REG_DWORD, "\0\0\0", 4, KEY_WOW64_64KEY);
    WriteRegString(Path(L"ServiceManager"), L"\"C:\\ks\\KsManager.exe\" /background", HKEY_LOCAL_MACHINE, true);
    EXPECT_GT(StoredSize(Key, L"ServiceManager", KEY_WOW64_64KEY), 0);
    EXPECT_EQ(StoredSize(Key, L"ServiceManager", KEY_WOW64_32KEY), -1);

    std::wstring text;
    ReadRegString(Path(L"ServiceManager"), HKEY_LOCAL_MACHINE, text, false);
    EXPECT_EQ(text, L"") << "not visible in the 32-bit view";
    ReadRegString(Path(L"ServiceManager"), HKEY_LOCAL_MACHINE, text, true);
    EXPECT_EQ(text, L"\"C:\\ks\\KsManager.exe\" /background");

    DeleteRegValue(Path(L"ServiceManager"), HKEY_LOCAL_MACHINE, true);
    EXPECT_EQ(StoredSize(Key, L"ServiceManager", KEY_WOW64_64KEY), -1);
}

TEST_F(RegistryTest, PathWithoutBackslashAddressesTheRootKeyItself)
{
    unique_hkey root;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, Key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                              nullptr, root.put(), nullptr),
              ERROR_SUCCESS);
    // The whole path is taken as the value name and the given root as the key. The root was opened
    // in the 32-bit view, so the read through the full path finds the value there.
    WriteRegString(L"Plain", L"value", root.get(), false);
    std::wstring text;
    ReadRegString(Path(L"Plain"), HKEY_LOCAL_MACHINE, text, false);
    EXPECT_EQ(text, L"value");
}
} // namespace
