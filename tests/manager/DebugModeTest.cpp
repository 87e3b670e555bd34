/*
 * Pins the bytes of the logging configuration that the debug switch writes, the path it goes to,
 * the rule for when debug mode counts as on, and what the switch does to a file already there.
 * LoggingFileAt sorts what stands at a path into none, ours or custom, IsDebugModeFor joins that
 * answer with the service's options, and SetDebugModeAt writes or deletes. The switching tests
 * work on real files in temporary folders. One constant holds the expected content and also serves
 * as the file found before a switch.
 */
#include "LoggerUtilsUnit.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

namespace {
const TCp1252Text cp1252;

// The content for an empty string table, where the log name falls back to kestrin. The first five
// lines end in LF CR and the last in CR LF; evening them out here breaks each byte comparison
// below.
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
    // The table takes UTF-8, so the two bytes C3 A9 must come out as the single byte E9 of code
    // page 1252.
    named.SetString("res_log_name", "caf\xC3\xA9");
    const std::string bytes = LoggingPropertiesBytes(named, cp1252);
    EXPECT_NE(bytes.find("prefix = caf\xE9.\n\r"), std::string::npos) << "the log name in the ANSI code page";
}

TEST(DebugModeTest, PathIsTheProgramFolderAndTheTablesText)
{
    TResourceStrings strings(cp1252);
    // Folder and table text are simply joined: the default text brings its own leading backslash,
    // hence the doubled one, and the ".." stays unresolved. A text without one, as below, relies
    // on the folder's trailing backslash.
    EXPECT_EQ(GetLoggingPropertiesPath("C:\\Kestrin\\manager\\", strings),
              "C:\\Kestrin\\manager\\\\..\\tomcat\\webapps\\kestrin\\WEB-INF\\classes\\logging.properties");
    strings.SetString("res_log_file_path", "log.properties");
    EXPECT_EQ(GetLoggingPropertiesPath("C:\\m\\", strings), "C:\\m\\log.properties");
}

TEST(DebugModeTest, OnlyTheLogManagerOptionAndOurFileTogetherMeanOn)
{
    // Letter case and surrounding blanks or tabs don't matter, but the rest must match whole:
    // another manager class or one extra character fails.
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
        EXPECT_EQ(IsDebugModeFor(r.Options, lfOurs), r.Has);
        EXPECT_FALSE(IsDebugModeFor(r.Options, lfNone));
        EXPECT_FALSE(IsDebugModeFor(r.Options, lfCustom));
    }
}

// Every file that stands where the switch writes, with the option present or absent, switched
// either way: only the file the program wrote itself is ever replaced or deleted.
TEST(DebugModeTest, SwitchingNeverTouchesACustomConfiguration)
{
    const std::string custom = "handlers = java.util.logging.ConsoleHandler\n.level = INFO\n";
    std::string otherLogName = ExpectedFile;
    // Both names are 8 characters long, so only the log name differs. That is enough to make the
    // file custom, because the table in use still gives kestrin.
    otherLogName.replace(otherLogName.find("kestrin."), 8, "support.");
    // Marks an absent file in both Before and After, so it must differ from every real content in
    // the rows.
    const std::string none = "<none>";
    const struct {
        const char* Case;
        std::string Before;
        bool On;
        TLoggingFile Reads;
        bool Switched;
        std::string After;
    } rows[] = {
        {"no file, on", none, true, lfNone, true, ExpectedFile},
        {"no file, off", none, false, lfNone, false, none},
        {"our file, on", ExpectedFile, true, lfOurs, true, ExpectedFile},
        {"our file, off", ExpectedFile, false, lfOurs, true, none},
        {"custom file, on", custom, true, lfCustom, false, custom},
        {"custom file, off", custom, false, lfCustom, false, custom},
        {"our text with another log name, on", otherLogName, true, lfCustom, false, otherLogName},
        {"our text with another log name, off", otherLogName, false, lfCustom, false, otherLogName},
        {"our text cut short, off", ExpectedFile.substr(0, ExpectedFile.size() - 1), false, lfCustom, false,
         ExpectedFile.substr(0, ExpectedFile.size() - 1)},
    };
    const TResourceStrings strings(cp1252);
    for (const auto& r : rows) {
        TTempFolder folder;
        const std::string path = (folder.Path() / "logging.properties").u8string();
        if (r.Before != none)
            folder.WriteFile("logging.properties", r.Before);
        // Classified before the switch runs, since the switch may create or delete the file.
        const TLoggingFile reads = LoggingFileAt(path, strings, cp1252);
        EXPECT_EQ(reads, r.Reads) << r.Case;
        for (const bool option : {false, true}) {
            const std::vector<std::string> options =
                option ? std::vector<std::string>{LogManagerOption} : std::vector<std::string>{"-Xrs"};
            EXPECT_EQ(IsDebugModeFor(options, reads), option && r.Reads == lfOurs) << r.Case;
        }
        // True means a file was written or deleted. Switching off with no file therefore gives
        // false, while switching on over our own file gives true.
        EXPECT_EQ(SetDebugModeAt(path, r.On, strings, cp1252), r.Switched) << r.Case;
        const bool exists = std::filesystem::exists(std::filesystem::u8path(path));
        EXPECT_EQ(exists ? ReadBytes(std::filesystem::u8path(path)) : none, r.After) << r.Case;
    }
}

TEST(DebugModeTest, AFolderInThePlaceOfTheFileIsLeftAlone)
{
    TTempFolder folder;
    const std::filesystem::path path = folder.Path() / "logging.properties";
    // The folder is empty, so a plain std::filesystem::remove would delete it; the last check
    // would notice.
    std::filesystem::create_directory(path);
    const TResourceStrings strings(cp1252);
    EXPECT_EQ(LoggingFileAt(path.u8string(), strings, cp1252), lfCustom);
    EXPECT_FALSE(SetDebugModeAt(path.u8string(), false, strings, cp1252));
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST(DebugModeTest, SwitchingWritesOrDeletesTheFileAndReportsFailures)
{
    TTempFolder folder;
    const TResourceStrings empty(cp1252);
    const std::string path = (folder.Path() / "logging.properties").u8string();
    // The steps build on each other: the first switch creates the file that the second deletes,
    // which leaves nothing for the third.
    ASSERT_TRUE(SetDebugModeAt(path, true, empty, cp1252));
    EXPECT_EQ(ReadBytes(std::filesystem::u8path(path)), ExpectedFile);
    EXPECT_TRUE(SetDebugModeAt(path, false, empty, cp1252));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(path)));
    EXPECT_FALSE(SetDebugModeAt(path, false, empty, cp1252)) << "deleting a missing file is a failure";
    // Neither WEB-INF nor classes exists in the temporary folder, so switching on must report
    // failure.
    const std::string noFolder = (folder.Path() / "WEB-INF" / "classes" / "logging.properties").u8string();
    EXPECT_FALSE(SetDebugModeAt(noFolder, true, empty, cp1252));
}
} // namespace
