#include "DataConverterUnit.h"
#include "UpdaterTestSupport.h"

#include <gtest/gtest.h>

namespace {
const std::string Head = "START TRANSACTION;\r\nSET CONSTRAINTS ALL DEFERRED;\r\n";
const std::string Commit = "SET CONSTRAINTS ALL IMMEDIATE;\r\nCOMMIT;\r\n";
const std::string Rollback = "ROLLBACK;\r\n";

std::string Dump(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<mysqldump xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "<database name=\"ks\">\n" +
           body + "</database>\n</mysqldump>\n";
}

std::string Rows(const std::string& table, int count)
{
    std::string xml = "\t<table_data name=\"" + table + "\">\n";
    for (int i = 1; i <= count; ++i)
        xml += "\t<row>\n\t\t<field name=\"id\">" + std::to_string(i) + "</field>\n\t</row>\n";
    return xml + "\t</table_data>\n";
}

std::string Statement(const std::string& table, int first, int last)
{
    std::string sql = "INSERT INTO " + table + " (id) VALUES \n";
    for (int i = first; i <= last; ++i)
        sql += "('" + std::to_string(i) + "')" + (i < last ? ",\n" : ";\r\n\r\n");
    return sql;
}

struct TConversion {
    bool Ok;
    std::string Sql;
    std::vector<std::string> Log;
};

TConversion Convert(const std::string& xml, const std::vector<std::string>& tables = {"room", "note"})
{
    TScratchFolder folder;
    const std::string in = folder.Write("full-backup.xml", xml);
    const std::string out = (folder.Path() / "full-backup.sql").u8string();
    TLogCapture log;
    const TTableList list(tables);
    TDataConverter converter(in, out, list);
    const bool ok = converter.Process();
    return {ok, ReadBytes(folder.Path() / "full-backup.sql"), log.Lines};
}

TEST(DataConverterTest, WritesTheRowsOfListedTablesAsInsertStatements)
{
    const std::string room = "\t<table_structure name=\"room\">\n\t\t<field Field=\"id\" Type=\"int(11)\" />\n"
                             "\t\t<field Field=\"name\" Type=\"varchar(64)\" />\n\t</table_structure>\n"
                             "\t<table_data name=\"room\">\n"
                             "\t<row>\n\t\t<field name=\"id\">1</field>\n\t\t<field name=\"name\">O'Hara Hall</field>\n"
                             "\t\t<field name=\"note\" xsi:nil=\"true\" />\n\t</row>\n"
                             "\t<row>\n\t\t<field name=\"id\">2</field>\n\t\t<field name=\"name\">Lab</field>\n"
                             "\t\t<field name=\"note\"></field>\n\t</row>\n"
                             "\t</table_data>\n";
    const TConversion c = Convert(Dump(room));
    EXPECT_TRUE(c.Ok);
    EXPECT_EQ(c.Sql, Head +
                         "INSERT INTO room (id,name,note) VALUES \n"
                         "('1','O''Hara Hall',NULL),\n"
                         "('2','Lab','');\r\n"
                         "\r\n" +
                         Commit);
    EXPECT_TRUE(c.Log.empty());
}

TEST(DataConverterTest, StatementsHoldFiftyRowsAtMost)
{
    struct Row {
        int Count;
        std::string Statements;
    };
    const Row rows[] = {
        {0, ""},
        {1, Statement("room", 1, 1)},
        {49, Statement("room", 1, 49)},
        {50, Statement("room", 1, 50)},
        {51, Statement("room", 1, 50) + Statement("room", 51, 51)},
        {100, Statement("room", 1, 50) + Statement("room", 51, 100)},
        {120, Statement("room", 1, 50) + Statement("room", 51, 100) + Statement("room", 101, 120)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Count);
        const TConversion c = Convert(Dump(Rows("room", r.Count) + Rows("note", 2)));
        EXPECT_TRUE(c.Ok);
        EXPECT_EQ(c.Sql, Head + r.Statements + Statement("note", 1, 2) + Commit);
    }
}

TEST(DataConverterTest, SkipsTablesNotInTheListAndMatchesNamesIgnoringCase)
{
    const TConversion skipped = Convert(Dump(Rows("app", 3) + Rows("image", 1)));
    EXPECT_TRUE(skipped.Ok);
    EXPECT_EQ(skipped.Sql, Head + Commit);
    EXPECT_EQ(skipped.Log, (std::vector<std::string>{"Skipping table - app", "Skipping table - image"}));

    const TConversion capitals = Convert(Dump(Rows("Room", 1)));
    EXPECT_EQ(capitals.Sql, Head + Statement("Room", 1, 1) + Commit);
    EXPECT_TRUE(capitals.Log.empty());
}

TEST(DataConverterTest, WritesEveryKindOfValue)
{
    struct Row {
        std::string Field;
        std::string Value;
    };
    const Row rows[] = {
        {"<field name=\"v\">O'Hara</field>", "'O''Hara'"},
        {"<field name=\"v\">''</field>", "''''''"},
        {"<field name=\"v\">a, b\\c</field>", "'a, b\\c'"},
        {"<field name=\"v\">one\ntwo\r\nthree\rfour</field>", "'one\ntwo\r\nthree\rfour'"},
        {"<field name=\"v\">\t\x01\x0B\x1F\x7F</field>", "'\t\x01\x0B\x1F\x7F'"},
        {"<field name=\"v\">&lt;p&gt; &amp; &quot;x&quot;</field>", "'<p> & \"x\"'"},
        {"<field name=\"v\">Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80</field>",
         "'Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80'"},
        {"<field name=\"v\"></field>", "''"},
        {"<field name=\"v\"/>", "''"},
        {"<field name=\"v\"> </field>", "' '"},
        {"<field name=\"v\" xsi:nil=\"true\" />", "NULL"},
        {"<field name=\"v\" xsi:nil=\"false\">x</field>", "'x'"},
        {"<field name=\"v\" xsi:type=\"xs:hexBinary\">89AB00FF</field>", "decode('89AB00FF', 'hex')"},
        {"<field name=\"v\" xsi:type=\"xs:hexBinary\"></field>", "decode('', 'hex')"},
        {"<field name=\"v\" xsi:nil=\"true\" xsi:type=\"xs:hexBinary\" />", "NULL"},
        {"<field name=\"v\" xsi:type=\"xs:hexBinary\">0'1</field>", "decode('0''1', 'hex')"},
        {"<field name=\"v\">a<!-- between -->b</field>", "'ab'"},
        {"<field name=\"v\"><![CDATA[<x>]]></field>", "'<x>'"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Field);
        const TConversion c =
            Convert(Dump("<table_data name=\"room\"><row>\n\t\t" + r.Field + "\n\t</row></table_data>\n"));
        EXPECT_TRUE(c.Ok);
        EXPECT_EQ(c.Sql, Head + "INSERT INTO room (v) VALUES \n(" + r.Value + ");\r\n\r\n" + Commit);
    }
}

TEST(DataConverterTest, QuotesColumnNamesPostgresWouldNotTakePlain)
{
    struct Row {
        const char* Name;
        const char* Written;
    };
    const Row rows[] = {
        {"id", "id"},
        {"RoomName", "RoomName"},
        {"_x$1", "_x$1"},
        {"gr\xC3\xB6\xC3\x9F"
         "e",
         "gr\xC3\xB6\xC3\x9F"
         "e"},
        {"first name", "\"first name\""},
        {"a,b", "\"a,b\""},
        {"say &quot;hi&quot;", "\"say \"\"hi\"\"\""},
        {"1st", "\"1st\""},
        {"a-b", "\"a-b\""},
        {"a)b", "\"a)b\""},
        {"order", "\"order\""},
        {"User", "\"user\""},
        {"ORDER", "\"order\""},
        {"Users", "Users"},
        {"left", "\"left\""},
        {"name", "name"},
        {"", "\"\""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        const TConversion c = Convert(Dump("<table_data name=\"room\"><row><field name=\"" + std::string(r.Name) +
                                           "\">1</field></row></table_data>"));
        EXPECT_EQ(c.Sql, Head + "INSERT INTO room (" + r.Written + ") VALUES \n('1');\r\n\r\n" + Commit);
    }
}

TEST(DataConverterTest, FieldsOutsideListedRowsAddNothing)
{
    const std::string xml = Dump("<table_structure name=\"room\"><field Field=\"id\" name=\"id\"/></table_structure>"
                                 "<field name=\"stray\">x</field>"
                                 "<table_data name=\"room\"><field name=\"loose\">y</field>"
                                 "<row><field name=\"id\">1</field></row></table_data>"
                                 "<table_data name=\"app\"><row><field name=\"id\">2</field></row></table_data>");
    const TConversion c = Convert(xml);
    EXPECT_TRUE(c.Ok);
    EXPECT_EQ(c.Sql, Head + Statement("room", 1, 1) + Commit);
}

TEST(DataConverterTest, ADumpThatDoesNotParseEndsInRollback)
{
    // Two complete statements, then the dump breaks off inside the third.
    std::string xml = "<mysqldump>" + Rows("note", 1) + "<table_data name=\"room\">";
    for (int i = 1; i <= 52; ++i)
        xml += "<row><field name=\"id\">" + std::to_string(i) + "</field></row>\n";
    xml += "<row><field name=\"id\">53</field></ro>";
    const TConversion c = Convert(xml);
    EXPECT_FALSE(c.Ok);
    EXPECT_EQ(c.Sql, Head + Statement("note", 1, 1) + Statement("room", 1, 50) + Statement("room", 51, 52) + Rollback);
    EXPECT_EQ(c.Log, (std::vector<std::string>{"XML dump parse error - mismatched tag at line 58, column 33"}));
}

TEST(DataConverterTest, RowsWhoseColumnsDifferFromTheFirstRowFail)
{
    const char* bodies[] = {
        "<row><field name=\"a\">1</field><field name=\"b\">2</field></row>"
        "<row><field name=\"b\">2</field><field name=\"a\">1</field></row>",
        "<row><field name=\"a\">1</field><field name=\"b\">2</field></row><row><field name=\"a\">1</field></row>",
        "<row><field name=\"a\">1</field></row><row><field name=\"a\">1</field><field name=\"b\">2</field></row>",
        "<row><field name=\"a\">1<b>x</b></field></row>",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        const TConversion c = Convert(Dump("<table_data name=\"room\">" + std::string(body) + "</table_data>"));
        EXPECT_FALSE(c.Ok);
        EXPECT_EQ(c.Sql.substr(c.Sql.size() - Rollback.size()), Rollback);
        ASSERT_EQ(c.Log.size(), 1u);
        EXPECT_EQ(c.Log[0].rfind("XML dump error - table room: ", 0), 0u) << c.Log[0];
    }
}

TEST(DataConverterTest, AMissingInputThrowsAndTheScriptCommitsNothing)
{
    TScratchFolder folder;
    const std::string out = (folder.Path() / "full-backup.sql").u8string();
    const TTableList list({"room"});
    TDataConverter converter((folder.Path() / "absent.xml").u8string(), out, list);
    EXPECT_THROW(converter.Process(), EFileError);
    EXPECT_EQ(ReadBytes(folder.Path() / "full-backup.sql"), Head + Rollback);
}

class ConvertMySQLDumpTest : public testing::Test {
protected:
    TScratchFolder dest;
    std::filesystem::path Xml() const { return dest.Path() / "backup" / "full-backup.xml"; }
    std::filesystem::path Sql() const { return dest.Path() / "backup" / "full-backup.sql"; }
};

TEST_F(ConvertMySQLDumpTest, ConvertsWithTheChosenListAndDeletesTheDump)
{
    dest.Write("backup/full-backup.xml", Dump(Rows("room", 1) + Rows("app_settings", 1)));
    TLogCapture log;
    EXPECT_TRUE(ConvertMySQLDump(dest.Name(), TCommandLine({"old", dest.Name()}), TablesResourceText()));
    EXPECT_EQ(ReadBytes(Sql()), Head + Statement("room", 1, 1) + Commit);
    EXPECT_FALSE(std::filesystem::exists(Xml()));
    ASSERT_EQ(log.Lines.size(), 5u);
    EXPECT_EQ(log.Lines[0], "Step 3: Converting MySQL database");
    EXPECT_EQ(log.Lines[1], "command line custom parameter - ");
    EXPECT_EQ(log.Lines[2], "Hashmap key - ks");
    EXPECT_EQ(log.Lines[3].substr(0, 50), "Tables for export - activation,admin_account,alert");
    EXPECT_EQ(log.Lines[4], "Skipping table - app_settings");
}

TEST_F(ConvertMySQLDumpTest, KeepsADumpThatFailedToConvert)
{
    dest.Write("backup/full-backup.xml", "<mysqldump><table_data name=\"room\">\x01");
    TLogCapture log;
    EXPECT_FALSE(ConvertMySQLDump(dest.Name(), TCommandLine({"old", dest.Name(), "/bp"}), TablesResourceText()));
    EXPECT_TRUE(std::filesystem::exists(Xml()));
    EXPECT_EQ(ReadBytes(Sql()), Head + Rollback);
    ASSERT_EQ(log.Lines.size(), 6u);
    EXPECT_EQ(log.Lines[2], "Hashmap key - bp");
    EXPECT_EQ(log.Lines[4], "XML dump parse error - no closing tag for element 'table_data' at line 1, column 37");
    EXPECT_EQ(log.Lines[5], "Conversion failed, the dump is kept - " + dest.Name() + "\\backup\\full-backup.xml");
}

TEST_F(ConvertMySQLDumpTest, AMissingDumpIsLoggedWithItsErrorType)
{
    TLogCapture log;
    EXPECT_FALSE(ConvertMySQLDump(dest.Name(), TCommandLine({"old", dest.Name()}), TablesResourceText()));
    ASSERT_EQ(log.Lines.size(), 5u);
    EXPECT_EQ(log.Lines[4].rfind("EFileError: Cannot create file \"", 0), 0u) << log.Lines[4];

    std::filesystem::create_directories(dest.Path() / "backup");
    log.Lines.clear();
    EXPECT_FALSE(ConvertMySQLDump(dest.Name(), TCommandLine({"old", dest.Name()}), TablesResourceText()));
    ASSERT_EQ(log.Lines.size(), 5u);
    EXPECT_EQ(log.Lines[4].rfind("EFileError: Cannot open file \"", 0), 0u) << log.Lines[4];
    EXPECT_EQ(ReadBytes(Sql()), Head + Rollback);
}
} // namespace
