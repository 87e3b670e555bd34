/*
 * Checks how the updater learns what it is working on: the command line gives the directories, the
 * product switch and the custom name, and db.properties below the web application gives the
 * database type and the MySQL connection. The command line comes first in this chain, since its
 * switch decides in which web application folder the properties file is looked for. File tests
 * build that folder tree in a scratch folder and capture the log, because a file that can't be
 * read is reported there and not by an exception. The connection tests parse the properties
 * straight from text.
 */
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
    // The first two arguments are the directories whatever they look like. With "/BP" in front it
    // becomes the source and still sets the switch, "C:\old" becomes the destination and "D:\new"
    // is dropped. The custom name may be attached, with one colon removed, so "/custom::x" gives
    // ":x", or be the next argument, unless that starts with "/" or "-": "/custom /bp" leaves the
    // name empty and sets the switch. The first of two custom options wins.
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
    // The two command lines differ in nothing but the switch, so each difference below comes from
    // it.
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
        // Read as Java reads it: other separators, continued lines, escapes, comments.
        {"torque.database.maindb.adapter: mysql\r\n", false},
        {"torque.database.maindb.adapter mysql\r\n", false},
        {"torque.database.maindb.adapter=my\\\r\n    sql\r\n", false},
        {"torque.database.maindb.adapter=postgresql\\\ntorque.database.maindb.adapter=mysql\n", true},
        {"torque.database.maindb.adapter=\\u006DySQL\r\n", false},
        {"torque.database.maindb.\\\n  adapter=mysql\n", false},
        {"x=1\\\ntorque.database.maindb.adapter=mysql\n", true},
        {"! torque.database.maindb.adapter=mysql\r\n", true},
        {"torque.database.maindb.adapter.old=mysql\r\n", true},
        {"torque.database.maindb.adapter\\ =mysql\r\n", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(r.Properties)));
        // A new folder for each row keeps the file of one row from being seen by the next.
        TScratchFolder folder;
        // The path must match the product: without the switch the web application folder is
        // "kestrin".
        folder.Write("tomcat/webapps/kestrin/WEB-INF/db.properties", r.Properties);
        TLogCapture log;
        EXPECT_EQ(UsesPostgres(TCommandLine({folder.Name(), "new"}), folder.Name()), r.Postgres);
        // A file that can't be read also means PostgreSQL, so the empty log shows that the answer
        // came from the content of the file.
        EXPECT_TRUE(log.Lines.empty());
    }
}

TEST(UsesPostgresTest, AFileThatJavaRefusesIsLoggedAndMeansPostgres)
{
    TScratchFolder folder;
    // The first line alone would mean MySQL. The bad escape in the second, with G as a digit,
    // makes the whole file unusable, so the answer falls back to PostgreSQL.
    const std::string name = folder.Write("tomcat/webapps/kestrin/WEB-INF/db.properties",
                                          "torque.database.maindb.adapter=mysql\r\nx=\\u00G0\r\n");
    TLogCapture log;
    EXPECT_TRUE(UsesPostgres(TCommandLine({folder.Name(), "new"}), folder.Name()));
    ASSERT_EQ(log.Lines.size(), 1u);
    // The expected name comes from the same function the code uses, so separators agree. An empty
    // command line will do, as it lacks the switch just like the one above.
    EXPECT_EQ(log.Lines[0], "get db.properties error - Malformed \\uxxxx encoding in line 2 of file \"" +
                                GetDbPropertiesFileName(TCommandLine({}), folder.Name()) + "\".");
}

TEST(UsesPostgresTest, TheBpSwitchLooksBelowTheServerFolder)
{
    TScratchFolder folder;
    // The file exists for one product alone, so the same folder gives MySQL with the switch and,
    // without it, a missing file with its log line.
    folder.Write("tomcat/webapps/server/WEB-INF/db.properties", "torque.database.maindb.adapter=mysql\r\n");
    EXPECT_FALSE(UsesPostgres(TCommandLine({folder.Name(), "new", "-bp"}), folder.Name()));
    // Created after the first call, so it counts what the second one logs.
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
    // rfind with position 0 tests whether the line starts with this text. What follows the file
    // name isn't compared.
    EXPECT_EQ(log.Lines[0].rfind("get db.properties error - Cannot open file \"", 0), 0u) << log.Lines[0];
    EXPECT_NE(log.Lines[0].find("db.properties\". "), std::string::npos) << log.Lines[0];
}
} // namespace

namespace {
// The option file as mysqldump would read it is checked under Wine (XmlBackupScriptTest);
// here its exact text.
TEST(MySqlConnectionTest, TheOptionFileAndDatabaseCarryTheWebApplicationsConnection)
{
    // Options leaves out the "[client]" line, which the check puts in front.
    struct Row {
        const char* Properties;
        const char* Options;
        const char* Database;
    };
    // Each part has its own default: localhost, 3306, root, an empty password and the database
    // kestrin. A URL with parts left out keeps the rest, so "//:3308/" changes the port alone, and
    // an empty user counts as none. Parameters after "?" are ignored, even "user=x". Blanks at the
    // end of a password belong to it and are kept.
    const Row rows[] = {
        {"", "host=\"localhost\"\nport=\"3306\"\nuser=\"root\"\npassword=\"\"\n", "kestrin"},
        {"torque.dsfactory.maindb.connection.url = jdbc:mysql://dbhost:3307/ksdata?useUnicode=true&x=y\n"
         "torque.dsfactory.maindb.connection.user : ks_user\n"
         "torque.dsfactory.maindb.connection.password = secret  \n",
         "host=\"dbhost\"\nport=\"3307\"\nuser=\"ks_user\"\npassword=\"secret  \"\n", "ksdata"},
        {"torque.dsfactory.maindb.connection.url=jdbc:mysql://dbhost/ksdata\n",
         "host=\"dbhost\"\nport=\"3306\"\nuser=\"root\"\npassword=\"\"\n", "ksdata"},
        {"torque.dsfactory.maindb.connection.url=jdbc:mysql://:3308/\n"
         "torque.dsfactory.maindb.connection.user=\n",
         "host=\"localhost\"\nport=\"3308\"\nuser=\"root\"\npassword=\"\"\n", "kestrin"},
        {"torque.dsfactory.maindb.connection.url=jdbc:mysql://h:/db\n",
         "host=\"h\"\nport=\"3306\"\nuser=\"root\"\npassword=\"\"\n", "db"},
        {"torque.dsfactory.maindb.connection.url=jdbc:mysql://h?user=x\n",
         "host=\"h\"\nport=\"3306\"\nuser=\"root\"\npassword=\"\"\n", "kestrin"},
        {"torque.dsfactory.maindb.connection.url=jdbc:mysql://h:1/\\u00e4b\n",
         "host=\"h\"\nport=\"1\"\nuser=\"root\"\npassword=\"\"\n", "äb"},
        // Quotes, backslashes and line breaks escaped; "#", ";", "%" and non-ASCII as they are.
        {"torque.dsfactory.maindb.connection.user=\\u00fcser \"x\"\n"
         "torque.dsfactory.maindb.connection.password=p\xe4ss\\u20AC\\\\\"#;%&^'\\n\\r\\t\n",
         "host=\"localhost\"\nport=\"3306\"\nuser=\"\xc3\xbcser \\\"x\\\"\"\n"
         "password=\"p\xc3\xa4ss\xe2\x82\xac\\\\\\\"#;%&^'\\n\\r\t\"\n",
         "kestrin"},
        // Keys compare exactly, as the web application reads them.
        {"TORQUE.DSFACTORY.MAINDB.CONNECTION.USER=other\n",
         "host=\"localhost\"\nport=\"3306\"\nuser=\"root\"\npassword=\"\"\n", "kestrin"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(r.Properties)));
        // Values pass through two layers of escaping. In the password row, "\\" followed by a
        // quote is read as one backslash and a quote, and each then gets its own backslash in the
        // option file. A line feed is read from "\n" and written as "\n" again, while a tab goes
        // out raw. The byte E4 is read as Latin-1 and written as two bytes of UTF-8.
        const TJavaProperties properties = TJavaProperties::Parse(r.Properties);
        EXPECT_EQ(MySqlClientOptions(properties), std::string("[client]\n") + r.Options);
        EXPECT_EQ(MySqlDatabaseName(properties), r.Database);
    }
}

TEST(MySqlConnectionTest, ANulCharacterCannotBeWritten)
{
    // The properties format itself allows this escape and parsing accepts it, so the refusal comes
    // from writing the options.
    EXPECT_THROW(MySqlClientOptions(TJavaProperties::Parse("torque.dsfactory.maindb.connection.password=a\\u0000b")),
                 EJavaPropertiesError);
}
} // namespace
