// libFuzzer target for the dump reader (scripts/fuzz-dump.sh builds and runs it).
// Any input: no crash, no leak, no undefined behaviour, and the same events
// however the input is cut into reads. Where expat accepts the input, the dump
// reader must accept it too and report the same events; CR, attribute white
// space, encodings and document types, which expat treats by rules the dump's
// reader does not follow, are left out of that comparison.
#include "DumpXmlReader.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
class TTrace : public TXmlEvents {
public:
    void StartElement(std::string_view name, const TXmlAttribute* attributes, size_t count) override
    {
        Flush();
        Text += "<" + std::string(name);
        for (size_t i = 0; i < count; ++i) {
            std::string value(attributes[i].Value);
            std::replace(value.begin(), value.end(), '\t', ' ');
            std::replace(value.begin(), value.end(), '\n', ' ');
            Text += " " + std::string(attributes[i].Name) + "=" + value;
        }
        Text += "\x01";
    }
    void EndElement(std::string_view name) override
    {
        Flush();
        Text += ">" + std::string(name) + "\x01";
    }
    void Characters(std::string_view text) override { _pending.append(text); }
    void Flush()
    {
        if (!_pending.empty())
            Text += "\"" + _pending + "\x01";
        _pending.clear();
    }
    std::string Text;

private:
    std::string _pending;
};

TTrace ReadDump(const uint8_t* data, size_t size, size_t piece, bool& ok)
{
    size_t at = 0;
    TDumpXmlReader reader([&](char* buffer, size_t room) {
        const size_t n = std::min({room, piece, size - at});
        std::copy_n(data + at, n, buffer);
        at += n;
        return n;
    });
    TTrace trace;
    ok = reader.Parse(trace);
    trace.Flush();
    return trace;
}

bool ExpatAccepts(const uint8_t* data, size_t size, TTrace& trace)
{
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &trace);
    XML_SetElementHandler(
        parser,
        [](void* user, const XML_Char* name, const XML_Char** atts) {
            std::vector<TXmlAttribute> attributes;
            for (size_t i = 0; atts[i]; i += 2)
                attributes.push_back({atts[i], atts[i + 1]});
            static_cast<TTrace*>(user)->StartElement(name, attributes.data(), attributes.size());
        },
        [](void* user, const XML_Char* name) { static_cast<TTrace*>(user)->EndElement(name); });
    XML_SetCharacterDataHandler(parser, [](void* user, const XML_Char* s, int len) {
        static_cast<TTrace*>(user)->Characters(std::string_view(s, static_cast<size_t>(len)));
    });
    const bool ok =
        XML_Parse(parser, reinterpret_cast<const char*>(data), static_cast<int>(size), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    trace.Flush();
    return ok;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool whole = false, pieces = false;
    const TTrace a = ReadDump(data, size, size + 1, whole);
    const TTrace b = ReadDump(data, size, 1 + size % 7, pieces);
    if (whole != pieces || a.Text != b.Text)
        std::abort();

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.find('\r') != std::string_view::npos || input.find("<!DOCTYPE") != std::string_view::npos ||
        input.find("encoding") != std::string_view::npos || input.find('\0') != std::string_view::npos)
        return 0;
    TTrace expected;
    if (ExpatAccepts(data, size, expected) && (!whole || a.Text != expected.Text))
        std::abort();
    return 0;
}
