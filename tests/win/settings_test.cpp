// The settings' window-side helpers against the real registry and file system:
// the debug-logging switch and the chosen language.
#include "DebugModeUnit.h"
#include "LoggerUtilsUnit.h"
#include "MUISupportUnit.h"
#include "MegaUtils.h"
#include "ResourceStrings.h"
#include "TestSupport.h"
#include "UtilsUnit.h"
#include "WinText.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {
// Holds key path and value name in one string. WriteOptions cuts it at the last backslash to get
// the key, while the fixture passes it whole to delete the value.
const std::wstring OptionsPath = Utf8ToWide(JvmOptionsValuePath);

// Each entry NUL-terminated, and one more NUL at the end.
std::wstring MultiString(const std::vector<std::wstring>& entries)
{
    std::wstring text;
    for (const std::wstring& entry : entries)
        text += entry + L'\0';
    // The extra NUL is not in the returned text: it is the string's own terminator, which
    // WriteOptions counts in. For {L"-Xrs"} the size is 5 (four characters and a NUL), and 6
    // characters are written.
    return text;
}

// The ASSERT inside leaves only this function when it fails; the calling test runs on.
void WriteOptions(DWORD type, const std::wstring& entries)
{
    HKEY key = nullptr;
    const std::wstring keyPath = OptionsPath.substr(0, OptionsPath.rfind(L'\\'));
    // Opens the key or creates it if absent, in the 32-bit registry view whatever the bitness of
    // the test program.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and takes in the terminator: it ends the string for REG_SZ and the list
    // for REG_MULTI_SZ. The name is fixed here, so OptionsPath has to end in the same one for the
    // fixture to clear this value.
    RegSetValueExW(key, L"Options", 0, type, reinterpret_cast<const BYTE*>(entries.c_str()),
                   static_cast<DWORD>((entries.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// The configuration file's place below a fresh folder beside the test program, named through the string table.
class DebugModeSwitchTest : public testing::Test {
protected:
    void SetUp() override
    {
        _folder = UniqueName(L"debug");
        // The table gets the path relative to the program's folder, while _file is the full path
        // to the same place.
        AppStrings().SetString("res_log_file_path", WideToUtf8(_folder + L"\\classes\\logging.properties"));
        _file = ProgramFolder() + _folder + L"\\classes\\logging.properties";
        // CreateDirectoryW makes one level at a time, so the outer folder comes first.
        CreateDirectoryW((ProgramFolder() + _folder).c_str(), nullptr);
        CreateDirectoryW((ProgramFolder() + _folder + L"\\classes").c_str(), nullptr);
        // An Options value left from elsewhere would otherwise decide what IsDebugMode answers.
        DeleteRegValue(OptionsPath, HKEY_LOCAL_MACHINE, false);
    }
    void TearDown() override
    {
        DeleteRegValue(OptionsPath, HKEY_LOCAL_MACHINE, false);
        DeleteDirectory(ProgramFolder() + _folder);
    }
    std::wstring _folder;
    std::wstring _file;
};

TEST_F(DebugModeSwitchTest, OnNeedsTheLogManagerOptionAndTheFile)
{
    const std::wstring option = L"-Djava.util.logging.manager=org.apache.juli.ClassLoaderLogManager";
    struct Row {
        const char* Case;
        std::vector<std::wstring> Options;
        bool File;
        bool On;
    };
    const Row rows[] = {
        {"option and file", {L"-Xrs", option}, true, true},
        {"other letter case and a trailing blank",
         {L"-DJAVA.util.logging.manager=org.apache.juli.classloaderlogmanager "},
         true,
         true},
        {"option without the file", {option}, false, false},
        {"file without the option", {L"-Xrs"}, true, false},
    };
    for (const Row& row : rows) {
        WriteOptions(REG_MULTI_SZ, MultiString(row.Options));
        // Each row starts without the file; the second row leaves one that would turn the third
        // row's case around.
        DeleteFileW(_file.c_str());
        if (row.File) {
            ASSERT_TRUE(SetDebugMode(true));
        }
        EXPECT_EQ(IsDebugMode(), row.On) << row.Case;
    }
}

TEST_F(DebugModeSwitchTest, SwitchWritesAndDeletesTheFile)
{
    ASSERT_TRUE(SetDebugMode(true));
    const std::string bytes = ReadWholeFile(_file);
    // With a start position of 0, rfind can match only at the beginning, so this checks the file's
    // first line.
    EXPECT_EQ(bytes.rfind("handlers = org.apache.juli.FileHandler\n\r", 0), 0u) << bytes;
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    EXPECT_TRUE(SetDebugMode(false));
    EXPECT_FALSE(FileExists(_file));
    EXPECT_FALSE(SetDebugMode(false)) << "no file to delete";
    DeleteDirectory(ProgramFolder() + _folder + L"\\classes");
    EXPECT_FALSE(SetDebugMode(true)) << "the class folder is missing";
}

TEST_F(DebugModeSwitchTest, OptionsOfAnotherTypeAreAnError)
{
    // The text is the very option that counts as on in a list, so only the value's type can cause
    // the error.
    WriteOptions(REG_SZ, L"-Djava.util.logging.manager=org.apache.juli.ClassLoaderLogManager");
    EXPECT_THROW(IsDebugMode(), ERegistryError);
}

// The language value under a key of its own, named through the string table, and lang\manager.lng beside the program.
class ChosenLanguageTest : public testing::Test {
protected:
    void SetUp() override
    {
        _key = L"SOFTWARE\\KsTests\\" + UniqueName(L"Language");
        _value = _key + L"\\Language";
        // Makes the key exist even while it has no Language value.
        WriteRegInteger(_key + L"\\Marker", 1, HKEY_LOCAL_MACHINE);
        AppStrings().Clear();
        AppStrings().SetString("res_manager_language_regkey", WideToUtf8(_value));
        AppStrings().SetString("res_error", "Error");
        CreateDirectoryW((ProgramFolder() + L"lang").c_str(), nullptr);
    }
    void TearDown() override
    {
        // RemoveDirectoryW removes only an empty folder, so the file has to go first.
        DeleteFileW(Fallback().c_str());
        RemoveDirectoryW((ProgramFolder() + L"lang").c_str());
        DeleteRegValue(_value, HKEY_LOCAL_MACHINE, false);
        DeleteRegValue(_key + L"\\Marker", HKEY_LOCAL_MACHINE, false);
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, _key.c_str(), KEY_WOW64_32KEY, 0);
        // The string table is shared by the whole program; later tests must not see this key or
        // these texts.
        AppStrings().Clear();
    }
    static std::wstring Fallback() { return ProgramFolder() + L"lang\\manager.lng"; }
    std::wstring Stored() const
    {
        std::wstring stored;
        ReadRegString(_value, HKEY_LOCAL_MACHINE, stored, false);
        return stored;
    }
    std::wstring _key;
    std::wstring _value;
};

TEST_F(ChosenLanguageTest, ChosenFileElseTheDefaultWhichIsRecorded)
{
    TTempFolder folder;
    // Both language files repeat the registry path, so the table still names this test's value
    // after either is loaded.
    const std::wstring chosen =
        folder.WriteFile(L"de.lng", "res_error=Fehler\r\nres_manager_language_regkey=" + WideToUtf8(_value) + "\r\n");
    const std::string fallbackText = "res_error=Erreur\r\nres_manager_language_regkey=" + WideToUtf8(_value) + "\r\n";
    struct Row {
        const char* Case;
        std::function<void()> Arrange;
        std::string Error;
        std::wstring Stored;
    };
    // The res_error text tells which file was loaded: "Fehler" the chosen one, "Erreur" the
    // default, "Error" none, as that is the text preset before each row.
    const Row rows[] = {
        {"the chosen file", [&] { WriteRegString(_value, chosen, HKEY_LOCAL_MACHINE, false); }, "Fehler", chosen},
        {"no choice: the default, recorded",
         [&] { CopyFileW(folder.WriteFile(L"fr.lng", fallbackText).c_str(), Fallback().c_str(), FALSE); }, "Erreur",
         Fallback()},
        {"a chosen file that is gone, and no default: unchanged",
         [&] {
             WriteRegString(_value, folder.Path() + L"\\gone.lng", HKEY_LOCAL_MACHINE, false);
             // The row before put a default file there.
             DeleteFileW(Fallback().c_str());
         },
         "Error", folder.Path() + L"\\gone.lng"},
    };
    for (const Row& row : rows) {
        AppStrings().Clear();
        AppStrings().SetString("res_manager_language_regkey", WideToUtf8(_value));
        AppStrings().SetString("res_error", "Error");
        // Has to come before Arrange, which may write this value; the second row relies on it
        // being absent.
        DeleteRegValue(_value, HKEY_LOCAL_MACHINE, false);
        row.Arrange();
        LoadLanguageFromRegistry();
        EXPECT_EQ(AppStrings().GetString("res_error", ""), row.Error) << row.Case;
        EXPECT_EQ(Stored(), row.Stored) << row.Case;
    }
}
} // namespace
