#include "LoggerUtilsUnit.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

namespace {
const TCp1252Text cp1252;

const std::string ExpectedFile = "handlers = org.apache.juli.FileHandler\n\r"
                                 "org.apache.juli.FileHandler.level = FINEST\n\r"
                                 "org.apache.juli.FileHandler.directory = ${catalina.base}/logs\n\r"
                                 "org.apache.juli.FileHandler.prefix = kestrin.\n\r"
                                 "org.apache.juli.FileHandler.formatter = java.util.logging.SimpleFormatter\n\r"
                                 "com.quenmoor.level=FINEST\r\n";

TEST(DebugModeTest, ConfigurationFileHasItsExactBytes)
{
    const TResourceStrings empty(cp1252);
    EXPECT_EQ(LoggingPropertiesBytes(empty, cp1252), ExpectedFile);
    TResourceStrings named(cp1252);
    named.SetString("res_log_name", "caf\xC3\xA9");
    const std::string bytes = LoggingPropertiesBytes(named, cp1252);
    EXPECT_NE(bytes.find("prefix = caf\xE9.\n\r"), std::string::npos) << "the log name in the ANSI code page";
}

TEST(DebugModeTest, PathIsTheProgramFolderAndTheTablesText)
{
    TResourceStrings strings(cp1252);
    EXPECT_EQ(GetLoggingPropertiesPath("C:\\Kestrin\\manager\\", strings),
              "C:\\Kestrin\\manager\\\\..\\tomcat\\webapps\\kestrin\\WEB-INF\\classes\\logging.properties");
    strings.SetString("res_log_file_path", "log.properties");
    EXPECT_EQ(GetLoggingPropertiesPath("C:\\m\\", strings), "C:\\m\\log.properties");
}

TEST(DebugModeTest, OnlyTheLogManagerOptionAndTheFileTogetherMeanOn)
{
    TTempFolder folder;
    const std::string present = folder.WriteFile("logging.properties", ExpectedFile);
    const std::string absent = (folder.Path() / "none.properties").u8string();
    const std::string option = LogManagerOption;
    const struct {
        std::vector<std::string> Options;
        bool Has;
    } rows[] = {
        {{}, false},
        {{"-Xrs", option}, true},
        {{"-Djava.util.logging.manager=org.apache.juli.classloaderlogmanager "}, true},
        {{"\t-DJAVA.UTIL.LOGGING.MANAGER=ORG.APACHE.JULI.CLASSLOADERLOGMANAGER"}, true},
        {{"-Djava.util.logging.manager=java.util.logging.LogManager"}, false},
        {{option + "x"}, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(HasLogManagerOption(r.Options), r.Has) << testing::PrintToString(r.Options);
        EXPECT_EQ(IsDebugModeFor(r.Options, present), r.Has);
        EXPECT_FALSE(IsDebugModeFor(r.Options, absent));
    }
}

TEST(DebugModeTest, SwitchingWritesOrDeletesTheFileAndReportsFailures)
{
    TTempFolder folder;
    const TResourceStrings empty(cp1252);
    const std::string path = (folder.Path() / "logging.properties").u8string();
    ASSERT_TRUE(SetDebugModeAt(path, true, empty, cp1252));
    EXPECT_EQ(ReadBytes(std::filesystem::u8path(path)), ExpectedFile);
    folder.WriteFile("logging.properties", "an older, longer configuration that must not survive in part");
    ASSERT_TRUE(SetDebugModeAt(path, true, empty, cp1252));
    EXPECT_EQ(ReadBytes(std::filesystem::u8path(path)), ExpectedFile);
    EXPECT_TRUE(SetDebugModeAt(path, false, empty, cp1252));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(path)));
    EXPECT_FALSE(SetDebugModeAt(path, false, empty, cp1252)) << "deleting a missing file is a failure";
    const std::string noFolder = (folder.Path() / "WEB-INF" / "classes" / "logging.properties").u8string();
    EXPECT_FALSE(SetDebugModeAt(noFolder, true, empty, cp1252));
}
} // namespace
