/*
 * Runs the dump reader over short documents, generated documents and one of 100000 lines, and
 * compares what it reports with fixed expectations or with what expat reports. Both parsers feed
 * the same kind of trace, which turns their events into a list of strings, so two results compare
 * with a plain equality. The reader pulls its input through a callback that hands out at most a
 * chosen number of bytes, which lets a test cut the document anywhere. Documents that are refused
 * are judged by message, line and column as well. The byte search used for scanning is tested on
 * its own at the end.
 */
#include "DumpXmlReader.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {
// Events written as lines: "<name a=v ...", ">name", "text" with adjacent text joined.
class TTrace : public TXmlEvents {
public:
    // Text gathered so far is closed before the tag is added, which keeps the lines in document
    // order: "x<b>" gives the text line first and then "<b".
    void StartElement(std::string_view name, const TXmlAttribute* attributes, size_t count) override
    {
        Close();
        Lines.push_back("<" + std::string(name));
        for (size_t i = 0; i < count; ++i)
            Lines.back() += " " + std::string(attributes[i].Name) + "=" + std::string(attributes[i].Value);
    }
    void EndElement(std::string_view name) override
    {
        Close();
        Lines.push_back(">" + std::string(name));
    }
    void Characters(std::string_view text) override { _text.append(text); }
    // Adjacent pieces become one line here, so how a parser splits its text doesn't show in the
    // trace. With nothing gathered no line is added, which is why "<c></c>" leaves no empty text
    // line. Whoever runs a parser calls this once more at the end, as no event follows the last
    // text of a document that breaks off.
    void Close()
    {
        if (!_text.empty())
            Lines.push_back("\"" + _text);
        _text.clear();
    }
    std::vector<std::string> Lines;

private:
    std::string _text;
};

// Error is filled from the dump reader; for expat it stays value-initialised, so comparisons
// between the two use Ok and Lines.
struct TResult {
    bool Ok;
    std::vector<std::string> Lines;
    TXmlError Error;
};

// Reads the document in pieces of the given size, so tokens straddle every refill.
TResult ReadDump(std::string_view xml, size_t piece = 1 << 20)
{
    size_t at = 0;
    TDumpXmlReader reader([&](char* buffer, size_t size) {
        // Three limits apply: the room in the reader's buffer, the piece size and what is left.
        // Ten bytes in pieces of three are handed out as 3, 3, 3 and 1 when the buffer has room;
        // every later call returns 0, which marks the end of the input.
        const size_t n = std::min({size, piece, xml.size() - at});
        std::copy_n(xml.data() + at, n, buffer);
        at += n;
        return n;
    });
    TTrace trace;
    const bool ok = reader.Parse(trace);
    trace.Close();
    return {ok, trace.Lines, reader.Error()};
}

// The whole document goes to expat in one call. The trace outlives the parser, which holds just a
// pointer to it.
TResult ReadWithExpat(std::string_view xml)
{
    TTrace trace;
    // A parser created this way does no namespace processing, so a name such as "xsi:nil" arrives
    // as written and needs no declared prefix.
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &trace);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** atts) {
            // Expat passes names and values alternately in one array ended by a null pointer. With
            // two attributes the names stand at 0 and 2, the values at 1 and 3, and the null at 4
            // ends the loop.
            std::vector<TXmlAttribute> attributes;
            for (size_t i = 0; atts[i]; i += 2)
                attributes.push_back({atts[i], atts[i + 1]});
            static_cast<TTrace*>(data)->StartElement(name, attributes.data(), attributes.size());
        },
        [](void* data, const XML_Char* name) { static_cast<TTrace*>(data)->EndElement(name); });
    // The text expat passes has no terminating zero, so the length must go with it. One run of
    // text may arrive in several calls, which the trace joins again.
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int len) {
        static_cast<TTrace*>(data)->Characters(std::string_view(s, static_cast<size_t>(len)));
    });
    // The last argument says that no more input follows. Without it expat would take an unclosed
    // element as input still to be continued and report success.
    const bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    trace.Close();
    return {ok, trace.Lines, {}};
}

using Lines = std::vector<std::string>;

TEST(DumpXmlReaderTest, ReadsTheDumpToolsRawBytesAsTheyAre)
{
    // CR, CR LF, control characters and a tab inside values, as the dump tool writes them.
    const std::string xml = "<?xml version=\"1.0\"?>\n<mysqldump xmlns:xsi=\"x\">\n"
                            "<row><field name=\"a\">one\r\ntwo\rthree\x01\x0B\x1F\tend</field>"
                            "<field name=\"b\" xsi:nil=\"true\" /><field name=\"c\"></field></row>\n"
                            "<!-- Dump completed -->\n</mysqldump>\n";
    // One byte at a time cuts every multi-character token, including the CR LF pair; 3 and 7 cut
    // at shifting places, and the last size delivers everything at once. The trace must be the
    // same for all four.
    for (const size_t piece : {size_t(1), size_t(3), size_t(7), size_t(1) << 20}) {
        SCOPED_TRACE(piece);
        const TResult r = ReadDump(xml, piece);
        ASSERT_TRUE(r.Ok) << r.Error.Message;
        // The comment yields no event, so the line feed after "</row>" and the one after the
        // comment join into a single text line. An element closed with "/>" gives an end line just
        // like "<field></field>".
        EXPECT_EQ(r.Lines, (Lines{"<mysqldump xmlns:xsi=x", "\"\n", "<row", "<field name=a",
                                  "\"one\r\ntwo\rthree\x01\x0B\x1F\tend", ">field", "<field name=b xsi:nil=true",
                                  ">field", "<field name=c", ">field", ">row", "\"\n\n", ">mysqldump"}));
    }
}

TEST(DumpXmlReaderTest, DecodesReferencesInTextAndAttributes)
{
    // The byte order mark at the start must not count as text before the root. References are
    // decoded once: "&amp;amp;" becomes "&amp;" and not "&". The numbers 233, 20AC and 1F600 come
    // out as two, three and four bytes of UTF-8, and the CDATA content joins the text before it
    // unchanged.
    const TResult r = ReadDump("\xEF\xBB\xBF<a x=\"&lt;&amp;&quot;&apos;&gt;\" y='&#65;&#x42;'>"
                               "&lt;b&gt; &amp;amp; &#233;&#x20AC;&#x1F600;<![CDATA[<raw & text>]]></a>");
    ASSERT_TRUE(r.Ok) << r.Error.Message;
    EXPECT_EQ(r.Lines,
              (Lines{"<a x=<&\"'> y=AB", "\"<b> &amp; \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80<raw & text>", ">a"}));
}

TEST(DumpXmlReaderTest, RefusesWhatIsNotWellFormedAndSaysWhere)
{
    struct Row {
        const char* Xml;
        const char* Message;
        uint64_t Line, Column;
    };
    // Most errors point at the start of the offending token: in "<a>&nbsp;</a>" column 4 is the
    // ampersand. An unclosed comment, CDATA section or element is reported at the end of the input
    // instead, so "<a><!-- open" with its 12 characters gives column 13. An unclosed tag points
    // back to its "<".
    const Row rows[] = {
        {"", "no element found", 1, 1},
        {"  \n ", "no element found", 2, 2},
        {"<a>\n<b>\n</a>", "mismatched tag", 3, 1},
        {"<a>\n  <b>text", "no closing tag for element 'b'", 2, 10},
        {"<a></a>\n<b/>", "junk after document element", 2, 1},
        {"<a></a>x", "text after the root element", 1, 8},
        {"x<a/>", "text before the root element", 1, 1},
        {"<a>&nbsp;</a>", "undefined entity 'nbsp'", 1, 4},
        {"<a>&amp</a>", "unterminated or overlong reference", 1, 4},
        {"<a>&#0;</a>", "reference to invalid character number", 1, 4},
        {"<a>&#xD800;</a>", "reference to invalid character number", 1, 4},
        {"<a>&#x110000;</a>", "character reference out of range", 1, 4},
        {"<a x=\"1\" x=\"2\"/>", "duplicate attribute", 1, 10},
        {"<a x=\"1\"y=\"2\"/>", "not well-formed (invalid token)", 1, 9},
        {"<a x=1/>", "not well-formed (invalid token)", 1, 6},
        {"<a x=\"<\"/>", "not well-formed (invalid token)", 1, 7},
        {"<1a/>", "not well-formed (invalid token)", 1, 2},
        {"<a><!-- open", "unclosed comment", 1, 13},
        {"<a><![CDATA[x", "unclosed CDATA section", 1, 14},
        {"<!DOCTYPE a><a/>", "document type declarations are not supported", 1, 1},
        {"<a x=\"1", "unclosed token", 1, 1},
        {"<a></a >", "", 0, 0},
        {"<a></a x>", "not well-formed (invalid token)", 1, 8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::string(r.Xml)));
        // Message and position must not depend on where the input was cut, so each row runs byte
        // by byte and in one piece.
        for (const size_t piece : {size_t(1), size_t(1) << 20}) {
            const TResult result = ReadDump(r.Xml, piece);
            EXPECT_EQ(result.Ok, r.Line == 0);
            EXPECT_EQ(result.Error.Message, r.Message);
            EXPECT_EQ(result.Error.Line, r.Line);
            EXPECT_EQ(result.Error.Column, r.Column);
        }
    }
}

TEST(DumpXmlReaderTest, CountsLinesAcrossRefills)
{
    std::string xml = "<a>";
    for (int i = 0; i < 100000; ++i)
        xml += "<b>line</b>\n";
    xml += "  </c>";
    const TResult r = ReadDump(xml, 4093);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error.Message, "mismatched tag");
    EXPECT_EQ(r.Error.Line, 100001u);
    EXPECT_EQ(r.Error.Column, 3u);
}

// Well-formed documents of the dump's shape and of XML's other markup, for the
// comparison with expat. No CR and no raw tab or LF inside attribute values: those
// expat normalises, and the dump reader keeps as written.
std::string RandomDocument(std::mt19937& random)
{
    // Gives 0 to n - 1, so n must be positive; pick(2) serves as a yes or no.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // The calls below pick by literal counts, 9 names and 18 or 22 texts. A new entry is never
    // chosen until they are raised, and a text added among the first 18 moves the border for
    // attribute values.
    const char* names[] = {"field", "row", "table_data", "xsi:nil", "a", "b-c", "d.e", "_f", "\xC3\xA9l"};
    // The first 18 may stand in attribute values too.
    const char* texts[] = {"plain",
                           " ",
                           "\n",
                           "\t",
                           "O'Hara",
                           "a,b",
                           "back\\slash",
                           "&lt;",
                           "&gt;",
                           "&amp;",
                           "&quot;",
                           "&apos;",
                           "&#233;",
                           "&#x1F600;",
                           "\xC3\xA9\xE2\x82\xAC",
                           ">",
                           "\"",
                           "'",
                           "<!-- note -->",
                           "<?pi data?>",
                           "<![CDATA[<&>]]>",
                           "x]>y"};
    std::string xml = pick(2) ? "<?xml version=\"1.0\"?>\n" : "";
    std::vector<std::string> open;
    // The lambda calls itself for child elements, which needs a named std::function captured by
    // reference.
    std::function<void(int)> element = [&](int depth) {
        const std::string name = names[pick(9)];
        xml += "<" + name;
        std::vector<std::string> used;
        for (int i = pick(4); i > 0; --i) {
            std::string attr = names[pick(9)];
            // A repeated attribute name would make the document ill-formed, so it is dropped and
            // the element gets fewer attributes than were drawn.
            if (std::find(used.begin(), used.end(), attr) != used.end())
                continue;
            used.push_back(attr);
            const char quote = pick(2) ? '"' : '\'';
            xml += std::string(1 + pick(2), ' ') + attr + (pick(2) ? "=" : " = ") + quote;
            for (int k = pick(4); k > 0; --k) {
                const std::string text = texts[pick(18)];
                // A value may hold the other kind of quote but not the one that encloses it:
                // "O'Hara" is left out between single quotes and may appear between double ones.
                if (text.find(quote) == std::string::npos && text != "\n" && text != "\t" && text != ">")
                    xml += text;
            }
            xml += quote;
        }
        // Ends the recursion: an element at depth 5 is closed at once whatever is drawn, so
        // nesting stays finite.
        if (pick(5) == 0 || depth > 4) {
            xml += pick(2) ? "/>" : " />";
            return;
        }
        xml += ">";
        for (int i = pick(6); i > 0; --i) {
            if (pick(3) == 0)
                element(depth + 1);
            else
                xml += texts[pick(22)];
        }
        xml += "</" + name + (pick(4) ? ">" : " >");
    };
    element(0);
    xml += pick(2) ? "\n<!-- done -->\n" : "";
    return xml;
}

TEST(DumpXmlReaderTest, AgreesWithExpatOnWellFormedDocuments)
{
    // The fixed seed makes each run of the same build test the same documents, so a failure can be
    // repeated.
    std::mt19937 random(20161107);
    for (int i = 0; i < 3000; ++i) {
        const std::string xml = RandomDocument(random);
        SCOPED_TRACE(xml);
        const TResult expected = ReadWithExpat(xml);
        // If expat refuses the document, the generator is at fault and there is nothing to compare
        // the reader with.
        ASSERT_TRUE(expected.Ok);
        const TResult whole = ReadDump(xml);
        ASSERT_TRUE(whole.Ok) << whole.Error.Message << " at " << whole.Error.Line << ":" << whole.Error.Column;
        EXPECT_EQ(whole.Lines, expected.Lines);
        // Pieces of 1 to 5 bytes cut names, references and multi-byte characters at changing
        // places.
        const TResult pieces = ReadDump(xml, 1 + random() % 5);
        EXPECT_EQ(pieces.Lines, expected.Lines);
    }
}
} // namespace

// The search finds the first match wherever it lies against the sixteen-byte steps of the
// Windows build, in texts of every length around them, and nothing past the given size.
TEST(FindByteTest, FindsTheFirstMatchAtEveryOffsetAndNothingPastTheSize)
{
    // The second byte has its high bit set and is negative where char is signed, so it shows a
    // search that compares it as a different number.
    for (const char wanted : {'<', '\xE2'})
        for (size_t size = 0; size <= 40; ++size) {
            // The extra bytes make index size valid even for size 0, and put the planted match
            // where a search that runs a whole step too far would meet it.
            std::string text(size + 16, 'a');
            text[size] = wanted; // just past the end: must not be found
            EXPECT_EQ(FindByte(text.data(), wanted, size), nullptr) << size;
            for (size_t at = 0; at < size; ++at) {
                std::string hit(size, 'a');
                hit[at] = wanted;
                // A second match close behind shows a search that returns a later one. With size
                // 20 and at 5, bytes 5 and 8 both match within the first sixteen and 5 must win.
                if (at + 3 < size)
                    hit[at + 3] = wanted;
                EXPECT_EQ(FindByte(hit.data(), wanted, size), hit.data() + at) << size << " " << at;
            }
        }
}
