/*
 * Tests the conversion of a MySQL XML dump into a PostgreSQL script, first through TDataConverter
 * alone and then through ConvertMySQLDump, which also handles the file names, the table list and
 * the log. The helpers build both sides of each comparison: one set writes dump XML, the other the
 * exact script text expected for it. The first group runs each dump through Convert, which returns
 * result, script, log and row counts together. The second group uses a fixture with a backup
 * folder and checks which files exist afterwards. Scripts are mostly compared byte for byte, so
 * line ends count too.
 */
#include "DataConverterUnit.h"
#include "UpdaterTestSupport.h"

#include <gtest/gtest.h>

// Found by argument lookup for TTableCount, which lives in the global namespace.
static bool operator==(const TTableCount& a, const TTableCount& b)
{
    // Names are compared with case, so a count for "app" does not equal one for "App", although
    // the table list itself ignores case.
    return a.Name == b.Name && a.Rows == b.Rows && a.Converted == b.Converted;
}

// GoogleTest finds this by argument lookup and uses it to print a count when a comparison fails,
// for example {room, 51, converted}.
static void PrintTo(const TTableCount& c, std::ostream* os)
{
    *os << "{" << c.Name << ", " << c.Rows << ", " << (c.Converted ? "converted" : "skipped") << "}";
}

namespace {
using namespace std::string_literals;

// The order matters: SET CONSTRAINTS acts only on the current transaction, so it has to follow
// START TRANSACTION. With standard_conforming_strings on, a backslash in a quoted literal is an
// ordinary character, which is why the expected values double quotes but leave backslashes alone.
const std::string Head = "SET client_encoding = 'UTF8';\r\nSET standard_conforming_strings = on;\r\n"
                         "START TRANSACTION;\r\nSET CONSTRAINTS ALL DEFERRED;\r\n";
// Setting the constraints back to IMMEDIATE makes PostgreSQL check the deferred ones at that
// statement, before the COMMIT.
const std::string Commit = "SET CONSTRAINTS ALL IMMEDIATE;\r\nCOMMIT;\r\n";
const std::string Rollback = "ROLLBACK;\r\n";
// The message is passed as the argument for the % placeholder, so a percent sign inside it is
// plain text. The body stands between $$ marks, so a $$ inside the message would end it early.
const std::string RaiseHead = "DO $$ BEGIN RAISE EXCEPTION 'dump conversion failed: %', '";
const std::string RaiseTail = "'; END $$;\r\n";

// The end of a failed script: ROLLBACK, then the statement that makes psql fail with the fault.
std::string Failed(const std::string& fault)
{
    std::string quoted;
    // Only single quotes change here: it's becomes it''s. A message with $$ must already be passed
    // in with \x24\x24 in its place, as one row of the malformed dumps does.
    for (const char c : fault)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return Rollback + RaiseHead + quoted + RaiseTail;
}

// Puts three lines before the body and declares the xsi prefix that the nil and type attributes in
// the bodies use.
std::string Dump(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<mysqldump xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
           "<database name=\"ks\">\n" +
           body + "</database>\n</mysqldump>\n";
}

// Writes rows with the ids 1 to count, three lines to a row. A count of 0 gives a table_data
// element without rows.
std::string Rows(const std::string& table, int count)
{
    std::string xml = "\t<table_data name=\"" + table + "\">\n";
    for (int i = 1; i <= count; ++i)
        xml += "\t<row>\n\t\t<field name=\"id\">" + std::to_string(i) + "</field>\n\t</row>\n";
    return xml + "\t</table_data>\n";
}

// Builds the INSERT expected for the ids first to last, both included. Statement("room", 51, 52)
// gives the header line, then ('51') with a comma and ('52') with a semicolon and an empty line.
// The range must hold at least one id, or the header would stand without values; the tests use an
// empty string for a table without rows.
std::string Statement(const std::string& table, int first, int last)
{
    std::string sql = "INSERT INTO " + table + " (id) VALUES \n";
    for (int i = first; i <= last; ++i)
        sql += "('" + std::to_string(i) + "')" + (i < last ? ",\n" : ";\r\n\r\n");
    return sql;
}

// Holds copies of everything a run produced, so a test can look at them after the converter and
// its scratch folder have gone out of scope.
struct TConversion {
    bool Ok;
    std::string Sql;
    std::vector<std::string> Log;
    std::vector<TTableCount> Counts;
};

// Runs one conversion in a scratch folder of its own. Unless a test names other tables, only room
// and note are on the list, so app and image serve as the skipped ones.
TConversion Convert(const std::string& xml, const std::vector<std::string>& tables = {"room", "note"})
{
    TScratchFolder folder;
    const std::string in = folder.Write("full-backup.xml", xml);
    const std::string out = (folder.Path() / "full-backup.sql").u8string();
    TLogCapture log;
    const TTableList list(tables);
    TDataConverter converter(in, out, list);
    const bool ok = converter.Process();
    // The script is read while the converter still exists, so Process itself has to write it out
    // completely before it returns.
    return {ok, ReadBytes(folder.Path() / "full-backup.sql"), log.Lines, converter.TableCounts()};
}

TEST(DataConverterTest, WritesTheRowsOfListedTablesAsInsertStatements)
{
    // The structure names only id and name, yet the expected column list has note as well: the
    // columns come from the fields of the data row. The two rows also set a nil field, written as
    // NULL, against an empty one, written as ''.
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
    // The cases sit on both sides of the limit of 50: 50 rows fill one statement, the 51st opens a
    // second with its own header, and 100 rows make two full statements with no empty third one.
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
        // The note table shows that the count starts afresh with each table. After 120 room rows
        // the last statement holds only 20, but the note rows still get a statement of their own.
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
    // Each skipped table logs two lines, one that names it and one with its row count, so the rows
    // of a skipped table are counted too.
    EXPECT_EQ(skipped.Log, (std::vector<std::string>{"Skipping table - app", "Table app not converted: 3 rows",
                                                     "Skipping table - image", "Table image not converted: 1 rows"}));

    // Room matches room in the list, but the script keeps the spelling of the dump.
    const TConversion capitals = Convert(Dump(Rows("Room", 1)));
    EXPECT_EQ(capitals.Sql, Head + Statement("Room", 1, 1) + Commit);
    EXPECT_TRUE(capitals.Log.empty());
}

TEST(DataConverterTest, CountsTheRowsOfEveryTableInDumpOrder)
{
    const TConversion c = Convert(Dump(Rows("app", 2) + Rows("room", 51) + Rows("note", 0) + Rows("App", 0)));
    EXPECT_TRUE(c.Ok);
    // The flag tells whether the table was on the list, not whether rows were written: note has 0
    // rows and still counts as converted. app and App keep separate entries, since counts are not
    // merged by name.
    EXPECT_EQ(c.Counts,
              (std::vector<TTableCount>{{"app", 2, false}, {"room", 51, true}, {"note", 0, true}, {"App", 0, false}}));

    // After a failure: the tables read so far, the last one up to its faulty row.
    const TConversion failed = Convert(Dump(Rows("app", 1) + "<table_data name=\"room\"><row/></table_data>"));
    EXPECT_FALSE(failed.Ok);
    // The faulty row is included: room counts 1 although its only row has no fields and never
    // reaches the script.
    EXPECT_EQ(failed.Counts, (std::vector<TTableCount>{{"app", 1, false}, {"room", 1, true}}));
}

TEST(DataConverterTest, WritesEveryKindOfValue)
{
    struct Row {
        std::string Field;
        std::string Value;
    };
    // Text keeps its bytes except that each quote is doubled: two quotes become four, and the
    // enclosing pair makes six. Carriage returns stay, though XML parsers normally turn line ends
    // into a single \n, and control characters pass through as well. A nil field gives NULL even
    // when it is typed as hexBinary. The row of multi-byte characters holds the lowest and highest
    // code points of the UTF-8 lengths and both edges of the surrogate gap. Text split by a
    // comment has to be joined again, giving 'ab'.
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
        {"<field name=\"v\" xsi:type=\"xs:hexBinary\">0123456789abcdefABCDEF</field>",
         "decode('0123456789abcdefABCDEF', 'hex')"},
        {"<field "
         "name=\"v\">\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF</field>",
         "'\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF'"},
        {"<field name=\"v\">0123456789abcdef\xC3\xA9</field>", "'0123456789abcdef\xC3\xA9'"},
        {"<field name=\"v\">a\\\n\\! touch marker\n</field>", "'a\\\n\\! touch marker\n'"},
        {"<field name=\"v\">a<!-- between -->b</field>", "'ab'"},
        {"<field name=\"v\"><![CDATA[<x>]]></field>", "'<x>'"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Field);
        // The line breaks and tabs around the field must not count as text outside a field, which
        // would stop the conversion.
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
    // A name stays plain if it starts with a letter or underscore and goes on with letters,
    // digits, underscores or dollar signs, unless it is a reserved word. PostgreSQL folds plain
    // names to lower case but keeps the case of quoted ones, so User must become "user" to mean
    // the same column. The literal with \x9F is split because the e after it would otherwise be
    // read as a further hexadecimal digit.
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
        // The name goes into an XML attribute, which is why the case with quotes spells them as
        // &quot;. The parser turns them back into quotes, and the script then doubles them.
        const TConversion c = Convert(Dump("<table_data name=\"room\"><row><field name=\"" + std::string(r.Name) +
                                           "\">1</field></row></table_data>"));
        EXPECT_EQ(c.Sql, Head + "INSERT INTO room (" + r.Written + ") VALUES \n('1');\r\n\r\n" + Commit);
    }
}

TEST(DataConverterTest, FieldsOutsideListedRowsAddNothing)
{
    // Four fields must leave no trace: one in the table structure, one outside any table, one in
    // the table but outside a row, and one in a row of an unlisted table. Only the id inside the
    // room row is written.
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
    const std::string error = "XML dump parse error - mismatched tag at line 58, column 33";
    // Row 53 has a complete field but never ends, so it is left out. The statement with rows 51
    // and 52 still gets its semicolon; without it the ROLLBACK would be read as part of the
    // INSERT.
    EXPECT_EQ(c.Sql,
              Head + Statement("note", 1, 1) + Statement("room", 1, 50) + Statement("room", 51, 52) + Failed(error));
    EXPECT_EQ(c.Log, (std::vector<std::string>{error}));
}

// Dumps the dump tool never writes, or values the script cannot carry: each stops the
// conversion at its row. The rows before it stay in a closed statement that the
// ROLLBACK undoes; nothing of the faulty row or after it reaches the script.
TEST(DataConverterTest, MalformedDumpsFailAtTheirTableRowAndColumn)
{
    // This good first row fixes the columns as id and v, against which the later rows are checked.
    const std::string first = "<row><field name=\"id\">1</field><field name=\"v\">x</field></row>\n";
    const std::string written = "INSERT INTO room (id,v) VALUES \n('1','x');\r\n\r\n";
    // A later row that psql would run as a shell command, were the quotes lost before it.
    const std::string shell = "<row><field name=\"id\">3</field><field name=\"v\">\n\\! touch marker\n</field></row>";
    // Puts an id before the field under test, which makes that field the second column. A field
    // without a name is therefore reported as column #2.
    auto value = [](const std::string& field) { return "<row><field name=\"id\">2</field>" + field + "</row>\n"; };
    auto text = [&](const std::string& v) { return value("<field name=\"v\">" + v + "</field>"); };
    auto hex = [&](const std::string& v) {
        return value("<field name=\"v\" xsi:type=\"xs:hexBinary\">" + v + "</field>");
    };
    struct Row {
        std::string Rows;    // the table's rows after its first one
        std::string Fault;   // the log line without "XML dump error - "
        std::string Message; // as the failing statement writes it (before quotes are doubled), when it differs
    };
    // Strings with a NUL are built with an explicit length, since the text would otherwise end at
    // the NUL. Byte positions count from 1 in the value as it stands in the dump, before quotes
    // are doubled: ''a' is four bytes, so the bad byte after it is number 5. A broken sequence is
    // reported at its first byte, so after 16 characters and a control character it is byte 18.
    // Columns must match the first row in name, order and number, because one column list serves
    // the whole statement.
    const Row rows[] = {
        {text(std::string("a\0b", 3)) + shell, "table room, row 2, column v: a NUL byte in the value"},
        {text(std::string("0123456789\0", 11)), "table room, row 2, column v: a NUL byte in the value"},
        {text("\xC3("), "table room, row 2, column v: the value is not valid UTF-8 at byte 1"},
        {text("ab\xC3"), "table room, row 2, column v: the value is not valid UTF-8 at byte 3"},
        {text("\x80"), "table room, row 2, column v: the value is not valid UTF-8 at byte 1"},
        {text("\xC0\xAF"), "table room, row 2, column v: the value is not valid UTF-8 at byte 1"},
        {text("\xE0\x80\xAF"), "table room, row 2, column v: the value is not valid UTF-8 at byte 1"},
        {text("\xED\xA0\x80"), "table room, row 2, column v: the value is not valid UTF-8 at byte 1"},
        {text("\xF4\x90\x80\x80"), "table room, row 2, column v: the value is not valid UTF-8 at byte 1"},
        {text("\xFF'"), "table room, row 2, column v: the value is not valid UTF-8 at byte 1"},
        {text("''a'\xFF"), "table room, row 2, column v: the value is not valid UTF-8 at byte 5"},
        {text("0123456789abcdef\x01\xE2\x82"), "table room, row 2, column v: the value is not valid UTF-8 at byte 18"},
        {hex("zz"), "table room, row 2, column v: the hexadecimal value holds a non-hexadecimal character at byte 1"},
        {hex("0'1"), "table room, row 2, column v: the hexadecimal value holds a non-hexadecimal character at byte 2"},
        {hex("89 AB"),
         "table room, row 2, column v: the hexadecimal value holds a non-hexadecimal character at byte 3"},
        {hex("ABC"), "table room, row 2, column v: the hexadecimal value has an odd number of digits"},
        {value("<field>x</field>"), "table room, row 2, column #2: the field has no name attribute"},
        {value("<field name=\"v\" xsi:nil=\"true\">x</field>"),
         "table room, row 2, column v: a NULL value (xsi:nil) with text"},
        {value("<field name=\"v\" xsi:nil=\"true\"> </field>"),
         "table room, row 2, column v: a NULL value (xsi:nil) with text"},
        {value("lost<field name=\"v\">x</field>"), "table room, row 2: text outside a field"},
        {"<row><field name=\"id\">2</field><row><field name=\"id\">3</field></row></row>",
         "table room, row 2: a row inside the row"},
        {"<table_data name=\"note\"><row><field name=\"id\">2</field></row></table_data>",
         "table room: table_data note inside it"},
        {"<row></row>", "table room, row 2: a row without fields"},
        {"<row>\n\t</row>", "table room, row 2: a row without fields"},
        {value("<field name=\"v\">1<b>x</b></field>"), "table room, row 2, column v: element <b> inside the value"},
        {value("<field name=\"w\">x</field>"),
         "table room, row 2, column w: a row's columns differ from those of its first row"},
        {"<row><field name=\"v\">x</field><field name=\"id\">2</field></row>",
         "table room, row 2, column v: a row's columns differ from those of its first row"},
        {"<row><field name=\"id\">2</field></row>",
         "table room, row 2: a row's columns differ from those of its first row"},
        {value("<field name=\"v\">x</field><field name=\"w\">y</field>"),
         "table room, row 2, column w: a row's columns differ from those of its first row"},
        {value("<field name=\"x$$'\x01\xFF\">y</field>"),
         "table room, row 2, column x$$'\\x01\\xFF: a row's columns differ from those of its first row",
         "table room, row 2, column x\\x24\\x24'\\x01\\xFF: a row's columns differ from those of its first row"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Fault);
        const TConversion c = Convert(Dump("<table_data name=\"room\">" + first + r.Rows + "</table_data>"));
        EXPECT_FALSE(c.Ok);
        // The whole log is compared, so the fault must be reported exactly once and nothing may
        // follow it.
        EXPECT_EQ(c.Log, (std::vector<std::string>{"XML dump error - " + r.Fault}));
        // The script's message differs from the log only in the last case, where the dollar signs
        // are escaped so that $$ cannot end the DO body. An empty Message means both texts are the
        // same.
        EXPECT_EQ(c.Sql, Head + written + Failed("XML dump error - " + (r.Message.empty() ? r.Fault : r.Message)));
    }
}

TEST(DataConverterTest, AFaultyFirstRowOrColumnNameWritesNoStatement)
{
    struct Row {
        std::string Dump;
        std::string Fault;
    };
    // The case with a NUL uses the s suffix, which keeps the full length of the literal. Bytes
    // that cannot be shown appear in the message as \x00 or \xE9.
    const Row rows[] = {
        {"<table_data name=\"room\"><row/></table_data>", "table room, row 1: a row without fields"},
        {"<table_data name=\"room\"><row><field name=\"a\0b\">1</field></row></table_data>"s,
         "table room, row 1, column a\\x00b: the column name holds a NUL byte or is not valid UTF-8"},
        {"<table_data name=\"room\"><row><field name=\"a\xE9\">1</field></row></table_data>",
         "table room, row 1, column a\\xE9: the column name holds a NUL byte or is not valid UTF-8"},
        // Structure is checked in skipped tables too: a dump built this way cannot be trusted.
        {"<table_data name=\"app\"><row><row/></row></table_data>", "table app, row 1: a row inside the row"},
        {"<table_data name=\"app\"><table_data name=\"room\"/></table_data>", "table app: table_data room inside it"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Fault);
        const TConversion c = Convert(Dump(r.Dump));
        EXPECT_FALSE(c.Ok);
        // Calling back() on an empty vector is undefined, so the test has to stop here if nothing
        // was logged.
        ASSERT_FALSE(c.Log.empty());
        // Only the last line is compared, because the cases with the unlisted app table log that
        // it is skipped before the fault.
        EXPECT_EQ(c.Log.back(), "XML dump error - " + r.Fault);
        // The failure follows the head directly, so the INSERT header must not be written before
        // the first row and its column names have passed the checks.
        EXPECT_EQ(c.Sql, Head + Failed("XML dump error - " + r.Fault));
    }

    // The table list holds the same invalid name, so the table counts as listed and its name would
    // have to go into the script.
    const TConversion table =
        Convert(Dump("<table_data name=\"r\xFF\"><row><field name=\"a\">1</field></row></table_data>"), {"r\xFF"});
    EXPECT_FALSE(table.Ok);
    EXPECT_EQ(table.Log, (std::vector<std::string>{
                             "XML dump error - table r\\xFF: the table name holds a NUL byte or is not valid UTF-8"}));
}

TEST(DataConverterTest, AMissingInputThrowsAndTheScriptCommitsNothing)
{
    TScratchFolder folder;
    const std::string out = (folder.Path() / "full-backup.sql").u8string();
    const TTableList list({"room"});
    TDataConverter converter((folder.Path() / "absent.xml").u8string(), out, list);
    EXPECT_THROW(converter.Process(), EFileError);
    const std::string sql = ReadBytes(folder.Path() / "full-backup.sql");
    // rfind with position 0 tests whether the script begins with this text. The script has its
    // head although the dump could not be opened, and it ends in a ROLLBACK even though Process
    // leaves by an exception. The rest of the message is not compared.
    EXPECT_EQ(sql.rfind(Head + Rollback + RaiseHead + "Cannot open file \"", 0), 0u) << sql;
    EXPECT_EQ(sql.substr(sql.size() - RaiseTail.size()), RaiseTail);
}

class ConvertMySQLDumpTest : public testing::Test {
protected:
    TScratchFolder dest;
    std::filesystem::path Xml() const { return dest.Path() / "backup" / "full-backup.xml"; }
    std::filesystem::path Sql() const { return dest.Path() / "backup" / "full-backup.sql"; }
    std::filesystem::path Part() const { return dest.Path() / "backup" / "full-backup.sql.part"; }
    std::filesystem::path FailedSql() const { return dest.Path() / "backup" / "full-backup.failed.sql"; }
    // Builds a path as the log prints it, with backslashes on every platform, while the other
    // helpers return real paths for file access.
    std::string Backup(const std::string& name) const { return dest.Name() + "\\backup\\" + name; }
};

// Records, while the conversion runs, which script files exist.
class TScriptWatch : public TLoggerHandler {
public:
    TScriptWatch(std::filesystem::path sql, std::filesystem::path part)
        : TLoggerHandler(logFinest), _sql(std::move(sql)), _part(std::move(part))
    {
        FActive = true;
    }
    void SetActive(bool Value) override { FActive = Value; }
    void Notify(const std::string& AMessage) override
    {
        // The converter logs this line when it meets an unlisted table, so the check falls in the
        // middle of the run. A dump without such a table would leave Seen empty.
        if (AMessage.find("Skipping table - ") != std::string::npos)
            Seen.push_back({std::filesystem::exists(_sql), std::filesystem::exists(_part)});
    }
    // One pair for each skipped table: first whether the finished script exists, second whether
    // the .part file does.
    std::vector<std::pair<bool, bool>> Seen;

private:
    std::filesystem::path _sql, _part;
};

TEST_F(ConvertMySQLDumpTest, ConvertsWithTheChosenListAndDeletesTheDump)
{
    dest.Write("backup/full-backup.xml", Dump(Rows("room", 1) + Rows("app_settings", 1)));
    TLogCapture log;
    TScriptWatch watch(Sql(), Part());
    // The stale entry shows that the counts of an earlier call are replaced, not added to.
    std::vector<TTableCount> counts{{"stale", 1, true}};
    EXPECT_TRUE(ConvertMySQLDump(dest.Name(), TCommandLine({"old", dest.Name()}), TablesResourceText(), &counts));
    EXPECT_EQ(ReadBytes(Sql()), Head + Statement("room", 1, 1) + Commit);
    EXPECT_FALSE(std::filesystem::exists(Xml()));
    EXPECT_FALSE(std::filesystem::exists(Part()));
    EXPECT_FALSE(std::filesystem::exists(FailedSql()));
    // ASSERT stops the test when the number of lines is wrong, before the lines are indexed.
    ASSERT_EQ(log.Lines.size(), 6u);
    EXPECT_EQ(log.Lines[0], "Step 3: Converting MySQL database");
    EXPECT_EQ(log.Lines[1], "command line custom parameter - ");
    EXPECT_EQ(log.Lines[2], "Hashmap key - ks");
    // Compares only the first 50 characters, which end with alert, so the test does not depend on
    // the rest of the table list.
    EXPECT_EQ(log.Lines[3].substr(0, 50), "Tables for export - activation,admin_account,alert");
    EXPECT_EQ(log.Lines[4], "Skipping table - app_settings");
    EXPECT_EQ(log.Lines[5], "Table app_settings not converted: 1 rows");
    EXPECT_EQ(counts, (std::vector<TTableCount>{{"room", 1, true}, {"app_settings", 1, false}}));
    // Half-way through, only the temporary name exists: a killed run leaves no finished-looking script.
    EXPECT_EQ(watch.Seen, (std::vector<std::pair<bool, bool>>{{false, true}}));
}

TEST_F(ConvertMySQLDumpTest, KeepsADumpThatFailedToConvert)
{
    // The control character counts as ordinary text, so the error is the missing closing tag. The
    // line has 36 characters, and the reported column 37 is the position just after them.
    dest.Write("backup/full-backup.xml", "<mysqldump><table_data name=\"room\">\x01");
    TLogCapture log;
    EXPECT_FALSE(ConvertMySQLDump(dest.Name(), TCommandLine({"old", dest.Name(), "/bp"}), TablesResourceText()));
    EXPECT_TRUE(std::filesystem::exists(Xml()));
    EXPECT_FALSE(std::filesystem::exists(Sql()));
    EXPECT_FALSE(std::filesystem::exists(Part()));
    const std::string error = "XML dump parse error - no closing tag for element 'table_data' at line 1, column 37";
    EXPECT_EQ(ReadBytes(FailedSql()), Head + Failed(error));
    ASSERT_EQ(log.Lines.size(), 7u);
    // The /bp parameter selects the list stored under bp; without a parameter the key is ks.
    EXPECT_EQ(log.Lines[2], "Hashmap key - bp");
    EXPECT_EQ(log.Lines[4], error);
    EXPECT_EQ(log.Lines[5], "Conversion failed, its script is kept - " + Backup("full-backup.failed.sql"));
    EXPECT_EQ(log.Lines[6], "Conversion failed, the dump is kept - " + Backup("full-backup.xml"));
}

TEST_F(ConvertMySQLDumpTest, ADumpWithANulByteFailsAndReplacesAnEarlierFailedScript)
{
    // An earlier failed script may be overwritten, unlike a finished one, which makes the
    // conversion refuse to run.
    dest.Write("backup/full-backup.failed.sql", "earlier failure");
    dest.Write("backup/full-backup.xml", Dump("<table_data name=\"room\"><row><field name=\"id\">1</field></row>"
                                              "<row><field name=\"id\">2\0</field></row></table_data>"s));
    TLogCapture log;
    std::vector<TTableCount> counts;
    EXPECT_FALSE(ConvertMySQLDump(dest.Name(), TCommandLine({"old", dest.Name()}), TablesResourceText(), &counts));
    EXPECT_TRUE(std::filesystem::exists(Xml()));
    EXPECT_FALSE(std::filesystem::exists(Sql()));
    const std::string error = "XML dump error - table room, row 2, column id: a NUL byte in the value";
    EXPECT_EQ(ReadBytes(FailedSql()), Head + Statement("room", 1, 1) + Failed(error));
    ASSERT_EQ(log.Lines.size(), 7u);
    EXPECT_EQ(log.Lines[4], error);
    // The counts are filled in after a failure too. They include the faulty second row, while the
    // script holds only the first.
    EXPECT_EQ(counts, (std::vector<TTableCount>{{"room", 2, true}}));
}

TEST_F(ConvertMySQLDumpTest, NeverReplacesAnExistingScript)
{
    dest.Write("backup/full-backup.sql", "earlier script");
    dest.Write("backup/full-backup.xml", Dump(Rows("room", 1)));
    TLogCapture log;
    EXPECT_FALSE(ConvertMySQLDump(dest.Name(), TCommandLine({"old", dest.Name()}), TablesResourceText()));
    EXPECT_EQ(ReadBytes(Sql()), "earlier script");
    EXPECT_TRUE(std::filesystem::exists(Xml()));
    EXPECT_FALSE(std::filesystem::exists(Part()));
    EXPECT_FALSE(std::filesystem::exists(FailedSql()));
    ASSERT_EQ(log.Lines.size(), 6u);
    // The refusal must leave no .part or failed script behind, and the log is one line shorter
    // than in the failures that keep a script.
    EXPECT_EQ(log.Lines[4], "EFileError: Cannot write file \"" + Backup("full-backup.sql") + "\": it exists already");
}

#ifndef _WIN32
TEST_F(ConvertMySQLDumpTest, AScriptThatCannotBeWrittenFails)
{
    // Every write to /dev/full fails for want of space, the last one when the file is closed.
    dest.Write("backup/full-backup.xml", Dump(Rows("room", 1)));
    // The link takes the name of the temporary script, so all output goes to /dev/full. The dump
    // has to be written first because that creates the backup folder the link lives in.
    std::filesystem::create_symlink("/dev/full", Part());
    TLogCapture log;
    EXPECT_FALSE(ConvertMySQLDump(dest.Name(), TCommandLine({"old", dest.Name()}), TablesResourceText()));
    EXPECT_FALSE(std::filesystem::exists(Sql()));
    EXPECT_TRUE(std::filesystem::exists(Xml()));
    ASSERT_EQ(log.Lines.size(), 7u);
    EXPECT_EQ(log.Lines[4].rfind("EFileError: Cannot write file \"" + Backup("full-backup.sql.part") + "\"", 0), 0u)
        << log.Lines[4];
}
#endif

TEST_F(ConvertMySQLDumpTest, AMissingDumpIsLoggedWithItsErrorType)
{
    TLogCapture log;
    EXPECT_FALSE(ConvertMySQLDump(dest.Name(), TCommandLine({"old", dest.Name()}), TablesResourceText()));
    ASSERT_EQ(log.Lines.size(), 5u);
    // Without the backup folder the script cannot be created, and that error comes before the one
    // for the missing dump: the output is opened first.
    EXPECT_EQ(log.Lines[4].rfind("EFileError: Cannot create file \"", 0), 0u) << log.Lines[4];

    std::filesystem::create_directories(dest.Path() / "backup");
    // The capture keeps collecting across calls, so the lines of the first call must go before the
    // second is counted.
    log.Lines.clear();
    EXPECT_FALSE(ConvertMySQLDump(dest.Name(), TCommandLine({"old", dest.Name()}), TablesResourceText()));
    // Now the folder exists, so the script is started and the missing dump is the error. A failed
    // script is left this time, and the log is one line longer than before.
    ASSERT_EQ(log.Lines.size(), 6u);
    EXPECT_EQ(log.Lines[4].rfind("EFileError: Cannot open file \"", 0), 0u) << log.Lines[4];
    EXPECT_FALSE(std::filesystem::exists(Sql()));
    EXPECT_EQ(ReadBytes(FailedSql()).rfind(Head + Rollback + RaiseHead + "Cannot open file \"", 0), 0u);
}
} // namespace
