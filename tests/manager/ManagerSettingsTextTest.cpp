/*
 * Checks three text rules behind the manager's settings with tables of inputs and expected
 * results: whether a stored autostart command is the program's own, which name a language file
 * gives itself, and which entries a language list offers with one of them selected. What the rules
 * need is handed in as arguments, even whether the stored file exists, so the rows name paths that
 * no test creates.
 */
#include "ManagerSettingsText.h"

#include <gtest/gtest.h>

namespace {
const TCp1252Text cp1252;

TEST(ManagerSettingsTextTest, AutostartEntryIsThisProgramsOwnInAnyLetterCase)
{
    const std::string program = "C:\\Kestrin\\manager\\KsManager.exe";
    EXPECT_EQ(ManagerAutostartEntry(program), "\"C:\\Kestrin\\manager\\KsManager.exe\" /background");
    const struct {
        const char* Stored;
        bool Own;
    } rows[] = {
        {"\"C:\\Kestrin\\manager\\KsManager.exe\" /background", true},
        {"\"c:\\KESTRIN\\manager\\ksmanager.exe\" /BACKGROUND", true},
        {"\"C:\\Other\\KsManager.exe\" /background", false},
        {"C:\\Kestrin\\manager\\KsManager.exe /background", false},
        {"\"C:\\Kestrin\\manager\\KsManager.exe\"", false},
        {"", false},
    };
    // The stored command counts as a whole, with its quotes and its switch. Only letter case is
    // forgiven: the right path without quotes, or without /background, is not taken as the
    // program's own entry.
    for (const auto& r : rows)
        EXPECT_EQ(IsManagerAutostartEntry(r.Stored, program, cp1252), r.Own) << r.Stored;
}

TEST(ManagerSettingsTextTest, LanguageNameIsTheLastWellFormedEntry)
{
    // The key must begin in column one in exactly this lower case, while blanks after it and
    // around the value are dropped. An empty value is still a name, but a line without a sign
    // gives the fallback.
    const struct {
        std::vector<std::string> Lines;
        const char* Name;
    } rows[] = {
        {{"language_name=Deutsch", "res_error=Fehler"}, "Deutsch"},
        {{"language_name =  Fran\xC3\xA7"
          "ais \t"},
         "Fran\xC3\xA7"
         "ais"},
        {{"language_name=First", "language_name=Second"}, "Second"},
        {{"language_name=a=b"}, "a=b"},
        {{"Language_Name=Deutsch"}, "<not available>"},
        {{" language_name=Deutsch"}, "<not available>"},
        {{"language_name"}, "<not available>"},
        {{"language_name="}, ""},
        {{}, "<not available>"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(LanguageNameOf(r.Lines, "<not available>"), r.Name) << testing::PrintToString(r.Lines);
}

TEST(ManagerSettingsTextTest, LanguageListOpensOnTheLanguageInEffect)
{
    const std::string de = "C:\\K\\manager\\lang\\de.lng", def = "C:\\K\\manager\\lang\\manager.lng";
    const struct {
        const char* Case;
        std::vector<std::string> Files;
        std::string Stored;
        bool StoredExists;
        std::vector<std::string> Paths;
        // An index into Paths, not into Files. The two differ once the empty path of the built-in
        // language is put in front: {de} with de stored gives {"", de} and 1.
        size_t Selected;
    } rows[] = {
        {"the stored file, in any letter case", {def, de}, "c:\\k\\MANAGER\\lang\\DE.lng", true, {def, de}, 1},
        {"a stored file elsewhere is added", {def}, "D:\\my.lng", true, {def, "D:\\my.lng"}, 1},
        {"no choice: the default file", {de, def}, "", false, {de, def}, 1},
        {"a stored file that is gone: the default file", {de, def}, "C:\\gone.lng", false, {de, def}, 1},
        {"no default file: the built-in language first", {de}, "", false, {"", de}, 0},
        {"no default file, a stored file: still a way back", {de}, de, true, {"", de}, 1},
        {"no default file, a stored file elsewhere", {de}, "D:\\my.lng", true, {"", de, "D:\\my.lng"}, 2},
        {"no files at all", {}, "", false, {""}, 0},
    };
    for (const auto& r : rows) {
        const TLanguageList list = MakeLanguageList(r.Files, r.Stored, r.StoredExists, def, cp1252);
        EXPECT_EQ(list.Paths, r.Paths) << r.Case;
        EXPECT_EQ(list.Selected, r.Selected) << r.Case;
    }
}
} // namespace
