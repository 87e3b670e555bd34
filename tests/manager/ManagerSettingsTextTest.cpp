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
    for (const auto& r : rows)
        EXPECT_EQ(IsManagerAutostartEntry(r.Stored, program, cp1252), r.Own) << r.Stored;
}

TEST(ManagerSettingsTextTest, LanguageNameIsTheLastWellFormedEntry)
{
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
} // namespace
