/*
 * Checks the table of translated texts: reading language files in several encodings, looking names
 * up without regard to case, merging a built-in table, and saving. Inside the table texts are
 * UTF-8, and files are converted on the way in and out. The main rule is that a saved file reads
 * back to the very same entries, so saving either writes such a file or throws. Fixed cases cover
 * the known edges, generated files search for others, and a last test runs lookups in threads
 * during reloads.
 */
#include "ResourceStrings.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace {
using namespace std::string_literals;
const TCp1252Text cp1252;

struct Lookup {
    const char* Name;
    std::optional<std::string> Value; // empty: no such entry
};

struct LoadCase {
    const char* What;
    std::string Bytes;
    // Duplicates count too: "k=first" and "K=second" are two entries, although a lookup reaches
    // only the first.
    size_t Count;
    std::vector<Lookup> Lookups;
};

// GoogleTest finds this function through the parameter's namespace and prints the description
// instead of the raw bytes, so it has to stay in the same namespace as the type.
void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.What;
}

class LanguageFileReadingTest : public testing::TestWithParam<LoadCase> {};

TEST_P(LanguageFileReadingTest, YieldsTheEntriesTheFileHolds)
{
    const LoadCase& c = GetParam();
    TResourceStrings table(cp1252);
    // Planted so that the check after loading can tell replacing the table from adding to it.
    table.SetString("stale", "from before");
    ASSERT_TRUE(table.LoadFromStream(c.Bytes));
    EXPECT_EQ(table.Count(), c.Count);
    EXPECT_FALSE(table.StringExists("stale")) << "loading must replace the table";
    for (const Lookup& l : c.Lookups) {
        // Both questions are asked because GetString alone can't tell a missing name from an entry
        // whose text equals the default.
        EXPECT_EQ(table.StringExists(l.Name), l.Value.has_value()) << l.Name;
        EXPECT_EQ(table.GetString(l.Name, "<default>"), l.Value.value_or("<default>")) << l.Name;
    }
}

// Bytes with a NUL inside need the s suffix, as a plain literal would end there. In the UTF-16 LE
// case 3D D8 00 DE is the surrogate pair D83D DE00, one character that becomes F0 9F 98 80 in
// UTF-8. A lone D800 has no partner and becomes U+FFFD, with the x after it kept. Backslash and n
// turn into LF CR wherever they stand, so C:\new loses its n. LF CR ends two lines, but the blank
// line between adds no entry.
INSTANTIATE_TEST_SUITE_P(
    Rules, LanguageFileReadingTest,
    testing::Values(
        LoadCase{"empty value is a value", "name=\r\n", 1, {{"name", ""s}}},
        LoadCase{"blanks around name, sign and value are trimmed",
                 " \t name \t=\t value with  inner blanks \x01\r\n",
                 1,
                 {{"name", "value with  inner blanks"s}}},
        LoadCase{"only the first sign separates", "k = a=b = c", 1, {{"k", "a=b = c"s}}},
        LoadCase{"hash in column one is a comment, after a blank it is a name",
                 "#hidden=1\r\n #shown=2\r\n",
                 1,
                 {{"#hidden", std::nullopt}, {"#shown", "2"s}}},
        LoadCase{"lines without a sign and blank lines add nothing",
                 "no sign here\r\n   \r\n\t\x1f\r\nk=v",
                 1,
                 {{"k", "v"s}, {"no sign here", std::nullopt}}},
        LoadCase{"empty name is stored", "=orphan", 1, {{"", "orphan"s}}},
        LoadCase{"backslash-n becomes LF CR, other backslashes stay",
                 "two=line\\nbreak\r\nnew=C:\\new\\tmp\r\nother=C:\\temp\\dir\r\ndouble=a\\\\nb\r\ntail=end\\n  \r\n",
                 5,
                 {{"two", "line\n\rbreak"s},
                  {"new", "C:\n\rew\\tmp"s},
                  {"other", "C:\\temp\\dir"s},
                  {"double", "a\\\n\rb"s},
                  {"tail", "end\n\r"s}}},
        LoadCase{"first of two equal names wins, whatever the case", "k=first\r\nK=second", 2, {{"k", "first"s}}},
        LoadCase{"names match ignoring case",
                 "res_Error=Error\r\n\xC9T\xC9=summer",
                 2,
                 {{"RES_ERROR", "Error"s}, {"\xC3\xA9t\xC3\xA9", "summer"s}}},
        LoadCase{"LF only", "a=1\nb=2\n", 2, {{"a", "1"s}, {"b", "2"s}}},
        LoadCase{"CR only", "a=1\rb=2\r", 2, {{"a", "1"s}, {"b", "2"s}}},
        LoadCase{"LF CR is two line ends", "a=1\n\rb=2", 2, {{"a", "1"s}, {"b", "2"s}}},
        LoadCase{"NUL ends the text", "a=1\r\nb=2\0\r\nc=3"s, 2, {{"b", "2"s}, {"c", std::nullopt}}},
        LoadCase{"no mark: ANSI, so UTF-8 bytes read as two characters", "k=\xC3\xA9", 1, {{"k", "\xC3\x83\xC2\xA9"s}}},
        LoadCase{"UTF-8 mark, not part of the first name", "\xEF\xBB\xBFk=\xC3\xA9", 1, {{"k", "\xC3\xA9"s}}},
        LoadCase{"UTF-16 LE mark",
                 "\xFF\xFEk\0=\0\xE9\0\r\0\n\0\x3D\xD8\x00\xDE=\0x\0"s,
                 2,
                 {{"k", "\xC3\xA9"s}, {"\xF0\x9F\x98\x80", "x"s}}},
        LoadCase{"UTF-16 BE mark", "\xFE\xFF\0k\0=\0\xE9\0\n\0a\0=\0b"s, 2, {{"k", "\xC3\xA9"s}, {"a", "b"s}}},
        LoadCase{"UTF-16 NUL ends the text",
                 "\xFF\xFE\x61\0=\0\x31\0\0\0\n\0b\0=\0\x32\0"s,
                 1,
                 {{"a", "1"s}, {"b", std::nullopt}}},
        LoadCase{"malformed UTF-16 and UTF-8 are replaced, not trusted",
                 "\xFF\xFEk\0=\0\x00\xD8x\0"s,
                 1,
                 {{"k", "\xEF\xBF\xBDx"s}}}));

TEST(ResourceStringsTest, SetStringReplacesTheFirstEntryOrAppends)
{
    TResourceStrings table(cp1252);
    ASSERT_TRUE(table.LoadFromStream("k=first\r\nK=second"));
    table.SetString("K", "changed");
    table.SetString("new", "added");
    // One call replaced and one appended, so two entries became three. The second "K" is still in
    // the table behind the changed first one.
    EXPECT_EQ(table.Count(), 3u);
    EXPECT_EQ(table.GetString("k", ""), "changed");
    EXPECT_EQ(table.GetString("NEW", ""), "added");
    table.Clear();
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_EQ(table.GetString("k", "default"), "default");
}

// A locale whose comparison differs from plain ASCII case folding both ways: as in Turkish, "I" is
// not the capital of "i", and as in German, "ß" matches "SS".
class TTurkishGermanText : public TCp1252Text {
public:
    // Zero means that the names match. Both sides are folded to one form and compared byte by
    // byte, so "Straße" and "STRASSE" both become "strasse".
    int CompareTextIgnoreCase(std::string_view a, std::string_view b) const override
    {
        const auto fold = [](std::string_view text) {
            std::string out;
            for (size_t i = 0; i < text.size(); ++i) {
                // The sharp s takes two bytes in UTF-8, so two are looked at and the second is
                // skipped.
                if (text.substr(i, 2) == "\xC3\x9F") {
                    out += "ss";
                    ++i;
                } else if (text[i] == 'I') {
                    // A small "i" stays as it is, so a name with "I" and one with "i" no longer
                    // fold to the same text.
                    out += "\xC4\xB1"; // dotless i
                } else {
                    // The cast is needed because tolower is undefined for a negative char, which
                    // bytes of UTF-8 sequences can be.
                    out += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
                }
            }
            return out;
        };
        return fold(a).compare(fold(b));
    }
};

// Lookups take the platform's word on every name that may match, not a shortcut's.
TEST(ResourceStringsTest, NamesMatchAsTheLocaleComparesThem)
{
    // In this locale RES_INFO and res_info are different names, so the table below holds both, and
    // only the exact small form finds "first".
    const TTurkishGermanText locale;
    TResourceStrings table(locale);
    ASSERT_TRUE(table.LoadFromStream("\xEF\xBB\xBFTMainFormStartLabel=Start\r\nres_Error=Fehler\r\nStra\xC3\x9F"
                                     "e=street\r\nres_info=first\r\nRES_INFO=second"));
    // "TMAINFORMSTARTLABEL" is not found: "I" is not the capital of "i" here.
    const Lookup lookups[] = {
        {"TMainFormStartLabel", "Start"s}, {"TMAINFORMSTARTLABEL", std::nullopt},
        {"RES_ERROR", "Fehler"s},          {"STRASSE", "street"s},
        {"res_inf", std::nullopt},         {"res_info", "first"s},
    };
    // A missing name becomes an empty optional, so one comparison covers both presence and text.
    for (const Lookup& lookup : lookups)
        EXPECT_EQ(table.StringExists(lookup.Name) ? std::optional(table.GetString(lookup.Name, "")) : std::nullopt,
                  lookup.Value)
            << lookup.Name;
}

TEST(ResourceStringsTest, LoadingAFileReplacesTheTableAndAMissingFileKeepsIt)
{
    TTempFolder folder;
    const std::string first = folder.WriteFile("first.lng", "a=1\r\nb=2");
    const std::string second = folder.WriteFile("second.lng", "a=one");
    TResourceStrings table(cp1252);
    ASSERT_TRUE(table.LoadFromFile(first));
    // Paths are passed as UTF-8, hence u8string. A missing file and a folder both have to be
    // reported by false, not by an exception.
    EXPECT_FALSE(table.LoadFromFile((folder.Path() / "missing.lng").u8string()));
    EXPECT_FALSE(table.LoadFromFile(folder.Path().u8string()));
    EXPECT_EQ(table.GetString("b", ""), "2") << "a failed open must leave the table alone";
    // Only a successful load replaces the table, and then completely: "b" from the first file does
    // not survive.
    ASSERT_TRUE(table.LoadFromFile(second));
    EXPECT_EQ(table.GetString("a", ""), "one");
    EXPECT_EQ(table.GetString("b", "default"), "default") << "a key the new file lacks falls back to the default";
}

TEST(ResourceStringsTest, AFileOverTheBuiltInLanguageFallsBackOnlyForTheNamesItLacks)
{
    TResourceStrings builtIn(cp1252);
    ASSERT_TRUE(builtIn.LoadFromStream("res_error=Error\r\nres_na=<not available>\r\nTMainForm=Server Manager"));
    TResourceStrings table(cp1252);
    // The file's own texts win, an empty one included, whatever the letter case of the names.
    ASSERT_TRUE(table.LoadFromStream("RES_ERROR=Fehler\r\nres_na=\r\nextra=Nur hier"));
    table.AppendMissing(builtIn);
    // The order is part of the result: the file's entries first, with their own letter case, then
    // the missing ones. res_na counts as present although its text is empty, so only TMainForm is
    // appended.
    EXPECT_EQ(table.Entries(), (std::vector<std::pair<std::string, std::string>>{
                                   {"RES_ERROR", "Fehler"}, {"res_na", ""}, {"extra", "Nur hier"},
                                   {"TMainForm", "Server Manager"}}));
}

TEST(ResourceStringsTest, LoadsFromAPathWithCharactersOutsideTheCodePage)
{
    TTempFolder folder;
    // The name is Cyrillic in UTF-8. Code page 1252 has no such letters, so the file opens only if
    // the path is never squeezed through that code page.
    const std::string path = folder.WriteFile("\xD1\x8F\xD0\xB7\xD1\x8B\xD0\xBA.lng", "a=1");
    TResourceStrings table(cp1252);
    EXPECT_TRUE(table.LoadFromFile(path));
    EXPECT_EQ(table.GetString("a", ""), "1");
}

TEST(ResourceStringsTest, SavedFileIsAnsiWithCrLfAndReadsBackToTheSameEntries)
{
    TTempFolder folder;
    TResourceStrings table(cp1252);
    // The backslash and n in this text become LF CR in the table, and saving has to turn them back
    // into the two characters.
    ASSERT_TRUE(table.LoadFromStream("k=v\r\nmsg=first\\nsecond\r\nempty="));
    // SetString takes UTF-8. All these characters exist in code page 1252, so the file stays ANSI:
    // C3 A9 is written as E9, and the euro sign E2 82 AC as 80.
    table.SetString("caf\xC3\xA9", "cr\xC3\xA8me \xE2\x82\xAC");
    const std::string path = (folder.Path() / "saved.lng").u8string();
    table.SaveToFileAsANSI(path);
    EXPECT_EQ(ReadBytes(std::filesystem::u8path(path)),
              "k = v\r\nmsg = first\\nsecond\r\nempty = \r\ncaf\xE9 = cr\xE8me \x80\r\n");
    TResourceStrings reread(cp1252);
    ASSERT_TRUE(reread.LoadFromFile(path));
    EXPECT_EQ(reread.Count(), 4u);
    // The names go through lookup in both tables, with different defaults, so an entry lost on the
    // way can't pass as an empty one.
    for (const char* name : {"k", "msg", "empty", "caf\xC3\xA9"})
        EXPECT_EQ(reread.GetString(name, "<missing>"), table.GetString(name, "")) << name;
}

TEST(ResourceStringsTest, SavingWhereNoFileCanBeCreatedThrows)
{
    TTempFolder folder;
    TResourceStrings table(cp1252);
    // Missing parent folders are not created. A file that can't be created gives runtime_error,
    // while entries that can't be written give invalid_argument, so a caller can tell the two
    // apart.
    EXPECT_THROW(table.SaveToFileAsANSI((folder.Path() / "no" / "such" / "folder.lng").u8string()), std::runtime_error);
}

struct RoundTripCase {
    const char* What;
    std::string Bytes;
    // The exact bytes expected on disk, with one blank on each side of the sign and CR LF at each
    // line end.
    std::string Saved;
};

void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.What;
}

class LanguageFileRoundTripTest : public testing::TestWithParam<RoundTripCase> {};

// What a file yields must be written so that it reads back to the very same entries.
TEST_P(LanguageFileRoundTripTest, SavedFileReadsBackToTheSameEntries)
{
    const RoundTripCase& c = GetParam();
    TTempFolder folder;
    TResourceStrings table(cp1252);
    ASSERT_TRUE(table.LoadFromStream(c.Bytes));
    const std::string path = (folder.Path() / "saved.lng").u8string();
    table.SaveToFileAsANSI(path);
    EXPECT_EQ(ReadBytes(std::filesystem::u8path(path)), c.Saved);
    TResourceStrings reread(cp1252);
    ASSERT_TRUE(reread.LoadFromFile(path));
    // Comparing whole lists also covers order, letter case and duplicates, which lookups by name
    // would miss.
    EXPECT_EQ(reread.Entries(), table.Entries());
}

// A first name that starts with a hash or with the bytes of a byte-order mark needs a blank before
// it, or the next load would drop the line or decode the file differently. One character outside
// the code page turns the whole file into UTF-8 with a mark, so é in another entry is then written
// as C3 A9. Byte 81 was read as U+FFFD, which the code page lacks, so that file goes out as UTF-8
// too.
INSTANTIATE_TEST_SUITE_P(
    Files, LanguageFileRoundTripTest,
    testing::Values(
        RoundTripCase{"name beginning with a hash gets a blank", " #k=v\r\nk2=w", " #k = v\r\nk2 = w\r\n"},
        RoundTripCase{"empty name", "=v", " = v\r\n"},
        RoundTripCase{"escapes at the ends and after a backslash", "t=\\nx\\n\r\nd=a\\\\nb",
                      "t = \\nx\\n\r\nd = a\\\\nb\r\n"},
        RoundTripCase{"first name whose bytes are the UTF-8 mark", " \xEF\xBB\xBFk=v", " \xEF\xBB\xBFk = v\r\n"},
        RoundTripCase{"first name whose bytes are the UTF-16 LE mark", " \xFF\xFEk=v", " \xFF\xFEk = v\r\n"},
        RoundTripCase{"first name whose bytes are the UTF-16 BE mark", " \xFE\xFFk=v", " \xFE\xFFk = v\r\n"},
        RoundTripCase{"characters outside the code page go out as UTF-8", "\xEF\xBB\xBFk=\xD0\xAF\r\nc=\xC3\xA9",
                      "\xEF\xBB\xBFk = \xD0\xAF\r\nc = \xC3\xA9\r\n"},
        RoundTripCase{"a second mark is part of the first name", "\xEF\xBB\xBF\xEF\xBB\xBFk=v",
                      "\xEF\xBB\xBF\xEF\xBB\xBFk = v\r\n"},
        RoundTripCase{"a byte the code page lacks was read as U+FFFD", "k=\x81", "\xEF\xBB\xBFk = \xEF\xBF\xBD\r\n"}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return "Case" + std::to_string(info.index); });

struct UnwritableEntry {
    const char* What;
    std::string Name;
    std::string Value;
};

// No language file holds these entries: saving refuses them and leaves the file there alone.
TEST(ResourceStringsTest, SavingRefusesEntriesNoFileCanHoldAndKeepsTheOldFile)
{
    // Each of these would read back as something else. Name "a=b" with value "v" would load as
    // name "a" with "b = v", blanks at the ends would be trimmed, a lone CR or LF would end the
    // line, and the \n in C:\new would return as LF CR. Only LF CR has a written form among the
    // line breaks.
    const UnwritableEntry entries[] = {
        {"sign in the name", "a=b", "v"},
        {"blank before the name", " k", "v"},
        {"blank after the name", "k\t", "v"},
        {"line break in the name", "two\nlines", "v"},
        {"NUL in the name", "k\0x"s, "v"},
        {"blank before the value", "k", " v"},
        {"blank after the value", "k", "v "},
        {"lone CR in the value", "k", "a\rb"},
        {"lone LF in the value", "k", "a\nb"},
        {"CR LF in the value", "k", "a\r\nb"},
        {"backslash-n in the value", "k", "C:\\new"},
        {"NUL in the value", "k", "a\0b"s},
        {"malformed UTF-8 in the value", "k", "caf\xC3("},
        {"malformed UTF-8 in the name", "\xFF", "v"},
    };
    TTempFolder folder;
    const std::string path = folder.WriteFile("old.lng", "k=old");
    for (const UnwritableEntry& e : entries) {
        TResourceStrings table(cp1252);
        // A writable entry comes first, so a save that wrote entries while still checking later
        // ones would be caught by the changed file.
        table.SetString("good", "entry");
        table.SetString(e.Name, e.Value);
        EXPECT_THROW(table.SaveToFileAsANSI(path), std::invalid_argument) << e.What;
        // The old bytes must survive, which means that the entries have to be checked before the
        // file is opened for writing.
        EXPECT_EQ(ReadBytes(std::filesystem::u8path(path)), "k=old") << e.What;
    }
}

// Load, save and load again is a fixed point for whatever bytes the loader accepts; the
// files are made of the pieces that matter to the format, under each byte-order mark.
TEST(ResourceStringsTest, LoadSaveLoadIsAFixedPointForGeneratedFiles)
{
    const std::string marks[] = {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
    // Single bytes of marks and of UTF-8 sequences are among the pieces, so broken sequences come
    // up as well as whole characters. Under a UTF-16 mark the same bytes pair up into quite
    // different characters, and an odd byte may be left over.
    const std::string pieces[] = {"#",   "=",    " ",    "\t",   "\r",       "\n",   "\\",   "n",
                                  "\\n", "a",    "K",    "\0"s,  "\x01",     "\xEF", "\xBB", "\xBF",
                                  "\xFF", "\xFE", "\xE9", "\x81", "\xC3\xA9", "\xD0\xAF"};
    // The fixed seed gives the same files on each run, so a failure can be repeated.
    std::mt19937 random(12);
    TTempFolder folder;
    const std::string path = (folder.Path() / "saved.lng").u8string();
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = marks[random() % std::size(marks)];
        // Adds 0 to 39 pieces, so a file with nothing but a mark, or with no bytes at all, can
        // occur too.
        for (size_t n = random() % 40; n > 0; --n)
            bytes += pieces[random() % std::size(pieces)];
        TResourceStrings table(cp1252);
        ASSERT_TRUE(table.LoadFromStream(bytes));
        // Whatever was loaded must also be savable: the refusals of the test above are only for
        // entries set by code. The bytes are printed because a round has no other description.
        ASSERT_NO_THROW(table.SaveToFileAsANSI(path)) << testing::PrintToString(bytes);
        TResourceStrings reread(cp1252);
        ASSERT_TRUE(reread.LoadFromFile(path));
        ASSERT_EQ(reread.Entries(), table.Entries()) << testing::PrintToString(bytes);
    }
}

// Workers look texts up while the window thread reloads: a lookup must see the old table or
// the new one, never the emptied table in between.
TEST(ResourceStringsTest, LookupsDuringReloadsNeverSeeAHalfLoadedTable)
{
    TResourceStrings table(cp1252);
    std::string file;
    // The fillers come before the key, so a table that is only partly filled would most likely
    // lack it, and each load takes long enough to meet a lookup.
    for (int i = 0; i < 200; ++i)
        file += "filler" + std::to_string(i) + "=x\r\n";
    file += "key=value";
    ASSERT_TRUE(table.LoadFromStream(file));
    // The threads share both counters, so they have to be atomic. Misses are only counted there
    // and judged after the join.
    std::atomic<int> readersDone{0};
    std::atomic<int> misses{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            for (int i = 0; i < 5000; ++i)
                if (table.GetString("key", "<missing>") != "value")
                    ++misses;
            ++readersDone;
        });
    // Reloading goes on until the last reader has finished its 5000 lookups. Each load brings the
    // same text, so an answer other than "value" can only come from a table caught between two
    // states.
    while (readersDone < 3)
        table.LoadFromStream(file);
    // The threads use the table and the counters by reference, so they must end before those go
    // out of scope. Destroying a thread that was not joined would also end the program.
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(misses, 0);
}
} // namespace
