/*
 * Checks the parser for Java properties files against what Java makes of the same bytes. Parsing
 * text yields a list of entries in file order with duplicates kept, and a lookup by key gives the
 * last value. Input is taken as Latin-1 and keys and values come out as UTF-8. A malformed escape
 * refuses the whole text with an exception, to which loading from a file adds the file name and
 * line.
 */
#include "JavaProperties.h"
#include "UpdaterTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace {
using TMap = std::map<std::string, std::string>;

// What the properties give a Java program: the last value of each key.
TMap AsJavaSees(const TJavaProperties& properties)
{
    TMap result;
    // Entries come in file order and each assignment overwrites the one before, so the last value
    // of a key remains.
    for (const TJavaProperties::TEntry& entry : properties.Entries())
        result[entry.Key] = entry.Value;
    return result;
}

// Every expectation below is what java.util.Properties.load(InputStream) gives for the
// same bytes (checked with OpenJDK 17 and 25).
TEST(JavaPropertiesTest, ReadsWhatJavaReads)
{
    struct Row {
        const char* Text;
        TMap Expected;
    };
    // One separator is consumed together with the blanks around it, so "a = = b" has the value "=
    // b". An odd number of backslashes before a line end continues the line: with three, the first
    // two give one backslash and the third joins the next line without its leading blanks, hence
    // "x\y". With two the line ends. The line joined on is never a comment, so "#y" there is part
    // of the value. Two surrogate escapes in the right order make one character, a lone one
    // becomes "?".
    const Row rows[] = {
        {"a=b", {{"a", "b"}}},
        {"a = b", {{"a", "b"}}},
        {"a:b", {{"a", "b"}}},
        {"a : b", {{"a", "b"}}},
        {"a b", {{"a", "b"}}},
        {"a\tb", {{"a", "b"}}},
        {"a\fb", {{"a", "b"}}},
        {"a   =   b", {{"a", "b"}}},
        {"a = = b", {{"a", "= b"}}},
        {"a :=b", {{"a", "=b"}}},
        {"a  b = c", {{"a", "b = c"}}},
        {"a=b  ", {{"a", "b  "}}},
        {"  \t\fa=b", {{"a", "b"}}},
        {"torque.database.maindb.adapter: mysql", {{"torque.database.maindb.adapter", "mysql"}}},
        {"a=", {{"a", ""}}},
        {"a", {{"a", ""}}},
        {"=b", {{"", "b"}}},
        {":", {{"", ""}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"# c\na=1\n! c\n  # c\n\t! c", {{"a", "1"}}},
        {"a=b#c!d", {{"a", "b#c!d"}}},
        {"\n  \n\t\n\r\n a=1 \n\n", {{"a", "1 "}}},
        {"# comment \\\na=1", {{"a", "1"}}},
        {"#\r#\n!", {}},
        {"a=1\rb=2\r\nc=3\nd=4", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
        {"a=1\n\rb=2", {{"a", "1"}, {"b", "2"}}},
        {"a=one\\\n    two", {{"a", "onetwo"}}},
        {"a=one\\\r\n\ttwo\\\r  three", {{"a", "onetwothree"}}},
        {"a=one\\\\\nb=two", {{"a", "one\\"}, {"b", "two"}}},
        {"a=x\\\\\\\n y", {{"a", "x\\y"}}},
        {"a=x\\\n\nb=2", {{"a", "x"}, {"b", "2"}}},
        {"a=x\\\r\n\r\nb=2", {{"a", "x"}, {"b", "2"}}},
        {"a=x\\\n#y", {{"a", "x#y"}}},
        {"a=x\\\n  !y", {{"a", "x!y"}}},
        {"a=x\\", {{"a", "x"}}},
        {"a=x\\\n", {{"a", "x"}}},
        {"key\\\n  =value", {{"key", "value"}}},
        {"a=\\\n", {{"a", ""}}},
        {"\\", {{"", ""}}},
        {"\\\n", {{"", ""}}},
        {"\\\n\n", {}},
        {"a\\\n b=c", {{"ab", "c"}}},
        {"a=\\t\\n\\r\\f\\q\\\\\\\"\\=\\:\\ \\#", {{"a", "\t\n\r\fq\\\"=: #"}}},
        {"a\\=b=c", {{"a=b", "c"}}},
        {"a\\ b c", {{"a b", "c"}}},
        {"a\\:b:c", {{"a:b", "c"}}},
        {"a\\\\=b", {{"a\\", "b"}}},
        {"\\#a=1", {{"#a", "1"}}},
        {"\\ a=1", {{" a", "1"}}},
        {"a=\\u00e4\\u20AC\\u0041x", {{"a", "ä€Ax"}}},
        {"\\u0061=1", {{"a", "1"}}},
        {"a=\\uD83D\\uDE00", {{"a", "😀"}}},
        {"a=\\uD83Dx", {{"a", "?x"}}},
        {"a=\\uDE00\\uD83D", {{"a", "??"}}},
        {"a=\\u0000", {{"a", std::string(1, '\0')}}},
        {"a=\\\\u0041", {{"a", "\\u0041"}}},
        {"a=p\xe4ssw\xf6rd", {{"a", "pässwörd"}}},
        {"\xe4=\x80\xff", {{"ä", "ÿ"}}},
        {"a=\xc3\xa4", {{"a", "Ã¤"}}},
        {"a=1\na=2", {{"a", "2"}}},
        {"a=1\nA=2\na=3", {{"A", "2"}, {"a", "3"}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(r.Text)));
        const TJavaProperties properties = TJavaProperties::Parse(r.Text);
        EXPECT_EQ(AsJavaSees(properties), r.Expected);
        // The lookup must agree with the map for duplicate keys as well, where it has to find the
        // last entry.
        for (const auto& [key, value] : r.Expected)
            EXPECT_EQ(properties.Value(key), value);
    }
}

TEST(JavaPropertiesTest, KeepsEveryEntryInFileOrder)
{
    // Three entries stay although b occurs twice. A key that differs in case is not found and
    // gives nullopt, which differs from a key with an empty value.
    const TJavaProperties properties = TJavaProperties::Parse("b=1\na=2\nb=3\n");
    ASSERT_EQ(properties.Entries().size(), 3u);
    EXPECT_EQ(properties.Entries()[0].Key, "b");
    EXPECT_EQ(properties.Entries()[1].Key, "a");
    EXPECT_EQ(properties.Entries()[2].Value, "3");
    EXPECT_EQ(properties.Value("b"), "3");
    EXPECT_EQ(properties.Value("B"), std::nullopt);
}

// Java throws IllegalArgumentException for these; the whole file is refused.
TEST(JavaPropertiesTest, AMalformedUnicodeEscapeRefusesTheFile)
{
    // The escape may be cut short by the end of the text, hold a character that is no hex digit,
    // stand in a key, or follow a continued line. Valid entries before it don't save the text.
    const char* const texts[] = {
        "a=\\u12", "a=\\u12G4", "a=\\u", "\\uZZZZ=1", "a=1\nb=2\nc=x\\u00e", "a=1\\\n\\u00",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        EXPECT_THROW(TJavaProperties::Parse(text), EJavaPropertiesError);
    }
}

TEST(JavaPropertiesTest, LoadNamesTheFileAndTheLineOfAnError)
{
    TScratchFolder folder;
    const std::string name = folder.Write("db.properties", "# c\r\na=1\r\nb=\\\r\n  x\\u12\r\n");
    try {
        TJavaProperties::Load(name);
        // Without this the test would pass when nothing is thrown, since the check stands in the
        // catch block.
        ADD_FAILURE() << "no error";
    } catch (const EJavaPropertiesError& e) {
        EXPECT_EQ(std::string(e.what()), "Malformed \\uxxxx encoding in line 3 of file \"" + name + "\".");
    }
    const std::string good = folder.Write("good.properties", "a = p\xe4ss\r\n");
    EXPECT_EQ(TJavaProperties::Load(good).Value("a"), "p\xc3\xa4ss");
    // A missing file raises the same exception type as a malformed one, so a caller can handle
    // both in one place.
    EXPECT_THROW(TJavaProperties::Load(folder.Name() + "\\missing.properties"), EJavaPropertiesError);
}
} // namespace
