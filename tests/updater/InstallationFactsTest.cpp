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
    struct Row {
        const char* Properties;
        const char* Options;
        const char* Database;
    };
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
        // Quotes and backslashes escaped; "#", ";", "%", tabs and non-ASCII as they are.
        {"torque.dsfactory.maindb.connection.user=ks-user.1$@site\n"
         "torque.dsfactory.maindb.connection.password=p\xe4ss\\u20AC\\\\\"#;%&^'\\t x\n",
         "host=\"localhost\"\nport=\"3306\"\nuser=\"ks-user.1$@site\"\n"
         "password=\"p\xc3\xa4ss\xe2\x82\xac\\\\\\\"#;%&^'\t x\"\n",
         "kestrin"},
        // An IPv6 host in brackets, and the edges of what is accepted.
        {"torque.dsfactory.maindb.connection.url=jdbc:mysql://[fe80::1:2]:65535/ks$data_2-b\n",
         "host=\"fe80::1:2\"\nport=\"65535\"\nuser=\"root\"\npassword=\"\"\n", "ks$data_2-b"},
        {"torque.dsfactory.maindb.connection.url=jdbc:mysql://[::1]/ks\n",
         "host=\"::1\"\nport=\"3306\"\nuser=\"root\"\npassword=\"\"\n", "ks"},
        {"torque.dsfactory.maindb.connection.url=jdbc:mysql://192.168.0.10:1/"
         "a234567890123456789012345678901234567890123456789012345678901234\n",
         "host=\"192.168.0.10\"\nport=\"1\"\nuser=\"root\"\npassword=\"\"\n",
         "a234567890123456789012345678901234567890123456789012345678901234"},
        {"torque.dsfactory.maindb.connection.url=jdbc:mysql://db-1.campus_net.example/x\n",
         "host=\"db-1.campus_net.example\"\nport=\"3306\"\nuser=\"root\"\npassword=\"\"\n", "x"},
        // Keys compare exactly, as the web application reads them.
        {"TORQUE.DSFACTORY.MAINDB.CONNECTION.USER=other\n",
         "host=\"localhost\"\nport=\"3306\"\nuser=\"root\"\npassword=\"\"\n", "kestrin"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(r.Properties)));
        const TJavaProperties properties = TJavaProperties::Parse(r.Properties);
        EXPECT_EQ(MySqlClientOptions(properties), std::string("[client]\n") + r.Options);
        EXPECT_EQ(MySqlDatabaseName(properties), r.Database);
    }
}

TEST(MySqlConnectionTest, ANulCharacterCannotBeWritten)
{
    EXPECT_THROW(MySqlClientOptions(TJavaProperties::Parse("torque.dsfactory.maindb.connection.password=a\\u0000b")),
                 EJavaPropertiesError);
}

// db.properties may be written by people who must not run commands as the administrator the
// Updater runs as: the database name reaches the dump script's command line, and every value
// a line of the option file. What is refused is named in the reason; the password never is.
TEST(MySqlConnectionTest, ValuesThatCouldSteerTheDumpAreRefusedWithTheReason)
{
    const std::string url = "torque.dsfactory.maindb.connection.url=jdbc:mysql://";
    const std::string user = "torque.dsfactory.maindb.connection.user=";
    const std::string password = "torque.dsfactory.maindb.connection.password=";
    const std::string secret = "s3cr3t";
    struct Row {
        std::string Properties;
        std::string Reason;
    };
    const Row rows[] = {
        {url + "localhost/kestrin\" & calc & \"\n",
         "the database name \"kestrin\" & calc & \"\" holds a character other than ASCII letters, digits, \"_\", "
         "\"$\" and \"-\""},
        {url + "localhost/ks%PATH%\n", "the database name \"ks%PATH%\" holds a character"},
        {url + "localhost/ks!x!\n", "the database name \"ks!x!\" holds a character"},
        {url + "localhost/k\\u00e4b\n", "the database name \"k\xc3\xa4"
                                        "b\" holds a character"},
        // A fullwidth quote, which a conversion to an ANSI code page may turn into a quote.
        {url + "localhost/k\\uff02b\n", "holds a character"},
        {url + "localhost/db/x\n", "the database name \"db/x\" holds a character"},
        {url + "localhost/--result-file=x\n", "the database name \"--result-file=x\" holds a character"},
        {url + "localhost/-x\n", "the database name \"-x\" starts with \"-\", which mysqldump reads as an option"},
        {url + "localhost/" + std::string(65, 'a') + "\n", "is longer than 64 characters"},
        {url + "localhost/ks\\r\\n[mysqld]\n", "the database name \"ks\\x0D\\x0A[mysqld]\" holds a character"},
        {url + "db&host/ks\n", "the host \"db&host\" is neither a DNS name nor an IP address"},
        {url + "db\"host/ks\n", "the host \"db\"host\" is neither"},
        {url + "db host/ks\n", "the host \"db host\" is neither"},
        {url + "-db/ks\n", "the host \"-db\" is neither"},
        {url + "db..x/ks\n", "the host \"db..x\" is neither"},
        {url + "h1,h2/ks\n", "the host \"h1,h2\" is neither"},
        {url + std::string(254, 'a') + "/ks\n", "is neither"},
        {url + "[::1/ks\n", "has no closing \"]\""},
        {url + "[::1]x/ks\n", "has more after its \"]\""},
        {url + "[::1%eth0]/ks\n", "the host \"::1%eth0\" is neither"},
        {url + "[]/ks\n", "the host \"\" is neither"},
        {url + "h:0/ks\n", "the port \"0\" is not a number from 1 to 65535"},
        {url + "h:65536/ks\n", "the port \"65536\" is not a number from 1 to 65535"},
        {url + "h:33o6/ks\n", "the port \"33o6\" is not a number from 1 to 65535"},
        {url + "h:+80/ks\n", "the port \"+80\" is not"},
        {url + "h:0003306/ks\n", "the port \"0003306\" is not"},
        {url + "h:3306:1/ks\n", "the port \"3306:1\" is not"},
        {user + "root\" & calc & \"\n", "the user \"root\" & calc & \"\" holds a character other than ASCII letters, "
                                        "digits, \"_\", \"-\", \".\", \"$\" and \"@\""},
        {user + "ro ot\n", "the user \"ro ot\" holds a character"},
        {user + "-p\n", "the user \"-p\" starts with \"-\""},
        {user + std::string(81, 'u') + "\n", "is longer than 80 characters"},
        {password + secret + "\\n[client]\\nhost=evil\n", "the password holds a line break"},
        {password + secret + "\\r!include C:\\\\x.cnf\n", "the password holds a line break"},
        {password + secret + "\\u0000\n", "the password holds a NUL character"},
        // MySQL reads 4 KB of a line and takes the rest for a line of its own.
        {password + secret + std::string(4000, 'x') + "\n",
         "the MySQL option password takes 4018 bytes as written; a line of the option file holds at most 4000"},
        // Escapes make the written line longer than the value.
        {password + secret + std::string(3988, '"') + "\n", "the MySQL option password takes"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Properties.substr(0, 120));
        const TJavaProperties properties = TJavaProperties::Parse(r.Properties);
        try {
            MySqlConnectionOf(properties);
            ADD_FAILURE() << "accepted";
        } catch (const EJavaPropertiesError& e) {
            const std::string reason = e.what();
            EXPECT_NE(reason.find(r.Reason), std::string::npos) << reason;
            EXPECT_EQ(reason.find(secret), std::string::npos) << reason;
            EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
            EXPECT_LT(reason.size(), 300u) << "a long value is cut in the reason";
        }
        EXPECT_THROW(MySqlClientOptions(properties), EJavaPropertiesError);
        EXPECT_THROW(MySqlDatabaseName(properties), EJavaPropertiesError);
    }
}

TEST(MySqlConnectionTest, TheLongestPasswordFitsOneLineOfTheOptionFile)
{
    // password="..." and its line break around the value: 12 bytes.
    const std::string key = "torque.dsfactory.maindb.connection.password=";
    const std::string longest(MaxMySqlOptionLine - 12, 'x');
    const TMySqlConnection connection = MySqlConnectionOf(TJavaProperties::Parse(key + longest));
    EXPECT_EQ(connection.Password, longest);
    const std::string options = MySqlClientOptions(connection);
    for (size_t start = 0; start < options.size();) {
        const size_t end = options.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end + 1 - start, MaxMySqlOptionLine);
        start = end + 1;
    }
    EXPECT_THROW(MySqlConnectionOf(TJavaProperties::Parse(key + longest + "x")), EJavaPropertiesError);
}

} // namespace
