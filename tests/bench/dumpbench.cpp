// Benchmark helper for the dump conversion (run by scripts/bench-convert.sh).
//   dumpbench generate FILE MEGABYTES   writes a dump as mariadb-dump --xml --hex-blob does
//   dumpbench expat FILE                parses FILE with expat and handlers that do nothing
#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Returns 0, or 2 if the file can't be opened or closed properly. With 0 megabytes no table is
// written, but the result is still well-formed XML.
int Generate(const char* fileName, long megabytes)
{
    std::FILE* out = std::fopen(fileName, "wb");
    if (!out)
        return 2;
    const unsigned long long limit = static_cast<unsigned long long>(megabytes) * 1024 * 1024;
    // Counts only what has been handed to fwrite, not what waits in chunk, so the file ends up
    // somewhat larger than the limit.
    unsigned long long written = 0;
    std::string chunk;
    auto put = [&](const std::string& s) { chunk += s; };
    put("<?xml version=\"1.0\"?>\n<mysqldump xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
        "<database name=\"kestrin\">\n");
    // Entities, a line break, a backslash, quotes and multi-byte characters give a converter
    // something to decode and escape. The two % 10 below must match the number of words.
    const char* words[] = {"room",          "O'Hara",      "Lab &amp; Hall", "&lt;b&gt;",     "caf\xC3\xA9",
                           "line\r\nbreak", "back\\slash", "a, b",           "&quot;q&quot;", "\xE2\x82\xAC 12"};
    // The fixed seed makes each run with the same size write the same file. The lambda steps the
    // seed and returns its bits 8 to 23: the first call gives 56342, and 56342 % 6 + 1 makes three
    // words.
    unsigned seed = 12345;
    auto next = [&] { return seed = seed * 1103515245 + 12345, (seed >> 8) & 0xFFFF; };
    const char* tables[] = {"room", "station_logon_log", "schedule", "app_log", "employee"};
    // Table names repeat after five tables, so a large dump holds several tables of one name.
    for (long table = 0; written < limit; ++table) {
        const std::string name = tables[table % 5];
        put("\t<table_structure name=\"" + name +
            "\">\n\t\t<field Field=\"id\" Type=\"int(11)\" Null=\"NO\" "
            "Key=\"PRI\" Default=\"\" Extra=\"\" Comment=\"\" />\n\t</table_structure>\n");
        put("\t<table_data name=\"" + name + "\">\n");
        for (int row = 0; row < 20000 && written < limit; ++row) {
            put("\t<row>\n\t\t<field name=\"id\">" + std::to_string(row) + "</field>\n");
            put("\t\t<field name=\"name\">");
            for (unsigned w = next() % 6 + 1; w > 0; --w)
                put(std::string(words[next() % 10]) + " ");
            put("</field>\n\t\t<field name=\"created\">2016-03-07 14:05:09</field>\n");
            put("\t\t<field name=\"price\">" + std::to_string(next()) + ".0625</field>\n");
            // About a quarter of the notes are NULL. The others have 0 to 29 words, and 0 gives an
            // empty element, which is not the same as NULL.
            if (next() % 4 == 0) {
                put("\t\t<field name=\"note\" xsi:nil=\"true\" />\n");
            } else {
                put("\t\t<field name=\"note\">");
                for (unsigned w = next() % 30; w > 0; --w)
                    put(std::string(words[next() % 10]) + " ");
                put("</field>\n");
            }
            put("\t\t<field name=\"photo\" xsi:type=\"xs:hexBinary\">");
            // Up to 39 groups of eight digits, so the digit count is always even, as whole bytes
            // in hex need.
            for (unsigned b = next() % 40; b > 0; --b)
                put("89ABCDEF");
            put("</field>\n\t</row>\n");
            // Writes in pieces of just over 1 MiB, which bounds the memory used. Only here does
            // written grow and end the loops.
            if (chunk.size() > (1 << 20)) {
                std::fwrite(chunk.data(), 1, chunk.size(), out);
                written += chunk.size();
                chunk.clear();
            }
        }
        put("\t</table_data>\n");
    }
    put("</database>\n</mysqldump>\n");
    std::fwrite(chunk.data(), 1, chunk.size(), out);
    return std::fclose(out) == 0 ? 0 : 2;
}

int ParseWithExpat(const char* fileName)
{
    std::FILE* in = std::fopen(fileName, "rb");
    if (!in)
        return 2;
    XML_Parser parser = XML_ParserCreate(nullptr);
    // The empty handlers are still called, so the time measured includes expat's calls to them.
    XML_SetElementHandler(
        parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
    int status = 0;
    for (;;) {
        // Reading straight into expat's own buffer saves a copy; each XML_GetBuffer is paired with
        // one XML_ParseBuffer.
        void* buffer = XML_GetBuffer(parser, 256 * 1024);
        const size_t got = std::fread(buffer, 1, 256 * 1024, in);
        // A read of 0 bytes makes this the final call, in which expat reports elements left open.
        // An empty file fails here as well, with status 1.
        if (XML_ParseBuffer(parser, static_cast<int>(got), got == 0) != XML_STATUS_OK) {
            std::fprintf(stderr, "expat: %s at line %lu\n", XML_ErrorString(XML_GetErrorCode(parser)),
                         XML_GetCurrentLineNumber(parser));
            status = 1;
            break;
        }
        if (got == 0)
            break;
    }
    XML_ParserFree(parser);
    std::fclose(in);
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    // argc counts the program's name too. A wrong call returns 2, as a file that can't be opened
    // does.
    if (argc == 4 && std::strcmp(argv[1], "generate") == 0)
        return Generate(argv[2], std::atol(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "expat") == 0)
        return ParseWithExpat(argv[2]);
    std::fprintf(stderr, "usage: dumpbench generate FILE MEGABYTES | dumpbench expat FILE\n");
    return 2;
}
