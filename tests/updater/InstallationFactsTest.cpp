#include "InstallationFactsUnit.h"
#include "UpdaterTestSupport.h"

#include <gtest/gtest.h>

namespace {
using Args = std::vector<std::string>;

TEST(CommandLineTest, PositionalDirectoriesSwitchAndCustomOption)
{
    struct Row {
        Args Arguments;
        std::string Source, Dest;
        bool Bp;
        std::string Custom;
    };
    const Row rows[] = {
        {{}, "", "", false, ""},
        {{"C:\\old"}, "C:\\old", "", false, ""},
        {{"C:\\old", "D:\\new"}, "C:\\old", "D:\\new", false, ""},
        {{"C:\\old", "D:\\new", "/bp"}, "C:\\old", "D:\\new", true, ""},
        {{"/BP", "C:\\old", "D:\\new"}, "/BP", "C:\\old", true, ""},
        {{"a", "b", "-Bp"}, "a", "b", true, ""},
        {{"a", "b", "/bpx"}, "a", "b", false, ""},
        {{"a", "b", "bp"}, "a", "b", false, ""},
        {{"a", "b", "/custom:acme"}, "a", "b", false, "acme"},
        {{"a", "b", "/customacme"}, "a", "b", false, "acme"},
        {{"a", "b", "/custom", "acme"}, "a", "b", false, "acme"},
        {{"a", "b", "-CUSTOM", "acme"}, "a", "b", false, "acme"},
        {{"a", "b", "/custom::x"}, "a", "b", false, ":x"},
        {{"a", "b", "/custom"}, "a", "b", false, ""},
        {{"a", "b", "/custom", "/bp"}, "a", "b", true, ""},
        {{"a", "b", "/custom", "-x"}, "a", "b", false, ""},
        {{"a", "b", "/custom:first", "/custom:second"}, "a", "b", false, "first"},
        {{"a", "b", "/cust"}, "a", "b", false, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.Arguments));
        const TCommandLine cmd(r.Arguments);
        EXPECT_EQ(cmd.SourceDir(), r.Source);
        EXPECT_EQ(cmd.DestDir(), r.Dest);
        EXPECT_EQ(cmd.IsBrindlePost(), r.Bp);
        EXPECT_EQ(cmd.Custom(), r.Custom);
    }
}

TEST(CommandLineTest, TheBpSwitchDecidesEveryProductFact)
{
    const TCommandLine ks({"a", "b"});
    const TCommandLine bp({"a", "b", "/bp"});
    EXPECT_EQ(GetProductWord(ks), "Kestrin");
    EXPECT_EQ(GetProductWord(bp), "Brindle Post");
    EXPECT_EQ(GetWebAppName(ks), "kestrin");
    EXPECT_EQ(GetWebAppName(bp), "server");
    EXPECT_EQ(GetDefaultTableGroup(ks), "ks");
    EXPECT_EQ(GetDefaultTableGroup(bp), "bp");
    EXPECT_EQ(GetUninstallKey(ks), "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrin Server_is1");
    EXPECT_EQ(GetUninstallKey(bp), "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brindle Post_is1");
}

TEST(UsesPostgresTest, TheLastAdapterLineDecides)
{
    struct Row {
        const char* Properties;
        bool Postgres;
    };
    const Row rows[] = {
        {"torque.database.maindb.adapter=mysql\r\n", false},
        {"TORQUE.DATABASE.MAINDB.ADAPTER=MYSQL", false},
        {"  \ttorque.database.maindb.adapter=mysql  \r\n", false},
        {"torque.database.maindb.adapter=postgresql\r\n", true},
        {"torque.database.default=maindb\r\n# no adapter\r\n", true},
        {"", true},
        {"torque.database.maindb.adapter=mysql\r\ntorque.database.maindb.adapter=postgresql\r\n", true},
        {"torque.database.maindb.adapter=postgresql\ntorque.database.maindb.adapter=mysql\n", false},
        {"torque.database.maindb.adapter = mysql\r\n", false},
        {"torque.database.maindb.adapter=mysql5\r\n", true},
        {"torque.database.maindb.adapter\r\n", true},
        {"# torque.database.maindb.adapter=mysql\r\n", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(r.Properties)));
        TScratchFolder folder;
        folder.Write("tomcat/webapps/kestrin/WEB-INF/db.properties", r.Properties);
        TLogCapture log;
        EXPECT_EQ(UsesPostgres(TCommandLine({folder.Name(), "new"}), folder.Name()), r.Postgres);
        EXPECT_TRUE(log.Lines.empty());
    }
}

TEST(UsesPostgresTest, TheBpSwitchLooksBelowTheServerFolder)
{
    TScratchFolder folder;
    folder.Write("tomcat/webapps/server/WEB-INF/db.properties", "torque.database.maindb.adapter=mysql\r\n");
    EXPECT_FALSE(UsesPostgres(TCommandLine({folder.Name(), "new", "-bp"}), folder.Name()));
    TLogCapture log;
    EXPECT_TRUE(UsesPostgres(TCommandLine({folder.Name(), "new"}), folder.Name()));
    ASSERT_EQ(log.Lines.size(), 1u);
}

TEST(UsesPostgresTest, AMissingFileIsLoggedAndMeansPostgres)
{
    TScratchFolder folder;
    TLogCapture log;
    EXPECT_TRUE(UsesPostgres(TCommandLine({folder.Name(), "new"}), folder.Name()));
    ASSERT_EQ(log.Lines.size(), 1u);
    EXPECT_EQ(log.Lines[0].rfind("get db.properties error - Cannot open file \"", 0), 0u) << log.Lines[0];
    EXPECT_NE(log.Lines[0].find("db.properties\". "), std::string::npos) << log.Lines[0];
}
} // namespace
