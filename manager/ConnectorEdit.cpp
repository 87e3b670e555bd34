#include "ConnectorEdit.h"

#include "FileSecurity.h"
#include "PlatformText.h"
#include "ServerXml.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {
using pugi::xml_node;

// The attributes of a connector created for Tomcat 7 and 8.0, around its keystore.
constexpr const char* Tomcat80Head =
    " maxHttpHeaderSize=\"8192\" maxThreads=\"150\" scheme=\"https\" secure=\"true\" clientAuth=\"false\"";
constexpr const char* Tomcat80Tail =
    " sslProtocol=\"TLS\" SSLEnabled=\"true\" sslEnabledProtocols=\"TLSv1,TLSv1.1,TLSv1.2\""
    " URIEncoding=\"ISO-8859-1\"/>";
// The attributes of a connector created for Tomcat 8.5 and later, whose keystore goes into an SSLHostConfig.
constexpr const char* Tomcat85Attributes =
    " protocol=\"org.apache.coyote.http11.Http11NioProtocol\" SSLEnabled=\"true\" scheme=\"https\""
    " secure=\"true\" maxThreads=\"150\">";

// How the file's bytes relate to the UTF-8 text that is edited.
enum TFileEncoding { feAsciiCompatible, feUtf16Le, feUtf16Be };

struct TWorkingText {
    TFileEncoding Encoding = feAsciiCompatible;
    // The byte-order mark the file starts with, written back as it was.
    std::string Bom;
    std::string Text;
};

std::string Utf16ToUtf8Strict(std::string_view bytes, bool bigEndian)
{
    if (bytes.size() % 2)
        throw TConnectorEditError("the file is not valid UTF-16");
    const auto unit = [&](size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    std::string out;
    for (size_t i = 0, count = bytes.size() / 2; i < count; ++i) {
        char32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            throw TConnectorEditError("the file is not valid UTF-16");
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::string Utf8ToUtf16(std::string_view text, bool bigEndian)
{
    std::string out;
    const auto put = [&](char32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    };
    for (size_t pos = 0; pos < text.size();) {
        const char32_t cp = NextUtf8(text, pos);
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

// UTF-16 is edited as UTF-8 and converted back; every other encoding the edit accepts keeps
// the markup in ASCII, so its bytes are edited as they are.
TWorkingText ToWorkingText(std::string_view bytes)
{
    const auto startsWith = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    using namespace std::string_view_literals;
    if (startsWith("\xFF\xFE\0\0"sv) || startsWith("\0\0\xFE\xFF"sv) || startsWith("<\0\0\0"sv) ||
        startsWith("\0\0\0<"sv))
        throw TConnectorEditError("the file is in UTF-32, which cannot be written back");
    if (startsWith("\xFF\xFE"))
        return {feUtf16Le, std::string(bytes.substr(0, 2)), Utf16ToUtf8Strict(bytes.substr(2), false)};
    if (startsWith("\xFE\xFF"))
        return {feUtf16Be, std::string(bytes.substr(0, 2)), Utf16ToUtf8Strict(bytes.substr(2), true)};
    if (startsWith("<\0"sv))
        return {feUtf16Le, {}, Utf16ToUtf8Strict(bytes, false)};
    if (startsWith("\0<"sv))
        return {feUtf16Be, {}, Utf16ToUtf8Strict(bytes, true)};
    if (startsWith("\xEF\xBB\xBF"))
        return {feAsciiCompatible, std::string(bytes.substr(0, 3)), std::string(bytes.substr(3))};
    return {feAsciiCompatible, {}, std::string(bytes)};
}

std::string FromWorkingText(const TWorkingText& working, const std::string& text)
{
    switch (working.Encoding) {
    case feUtf16Le:
        return working.Bom + Utf8ToUtf16(text, false);
    case feUtf16Be:
        return working.Bom + Utf8ToUtf16(text, true);
    default:
        return working.Bom + text;
    }
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

// Encodings whose bytes below 0x80 are ASCII and never part of a longer character, or, for a
// file in UTF-16, the names of UTF-16.
bool IsEditableEncoding(std::string_view name, bool utf16)
{
    if (name.empty())
        return true;
    if (utf16)
        return EqualsIgnoreAsciiCase(name.substr(0, 6), "UTF-16");
    for (const char* known : {"UTF-8", "UTF8", "US-ASCII", "ASCII", "latin1", "ISO-Latin-1"})
        if (EqualsIgnoreAsciiCase(name, known))
            return true;
    for (const char* family : {"ISO-8859-", "ISO8859-", "windows-125", "cp125"}) {
        const size_t n = std::strlen(family);
        if (name.size() > n && name.size() <= n + 2 && EqualsIgnoreAsciiCase(name.substr(0, n), family) &&
            std::all_of(name.begin() + n, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return true;
    }
    return false;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reads the parsed document against the bytes it was parsed from, in place: every name and
// value of the document points into the parse buffer at the place it came from.
class TSourceMap {
public:
    TSourceMap(const std::string& text, const char* buffer) : _text(text), _buffer(buffer) {}

    size_t OffsetOf(const char* p) const
    {
        // Only an in-place name or value can be placed in the file.
        if (p < _buffer || p > _buffer + _text.size())
            throw TConnectorEditError("the file holds markup that cannot be edited safely");
        return static_cast<size_t>(p - _buffer);
    }

    // The next `what` from `from`; the document parsed, so a miss means markup this edit does not know.
    template <typename What> size_t Find(const What& what, size_t from) const
    {
        const size_t pos = _text.find(what, from);
        if (pos == std::string::npos)
            throw TConnectorEditError("the file holds markup that cannot be edited safely");
        return pos;
    }

    // Where the node's markup (or text) begins.
    size_t Start(xml_node node) const
    {
        switch (node.type()) {
        case pugi::node_element:
            return OffsetOf(node.name()) - 1;
        case pugi::node_pi:
            return OffsetOf(node.name()) - 2;
        case pugi::node_comment:
            return OffsetOf(node.value()) - 4;
        case pugi::node_cdata:
            return OffsetOf(node.value()) - 9;
        default:
            return OffsetOf(node.value());
        }
    }

    // Just past the node's markup (or text).
    size_t End(xml_node node) const
    {
        const size_t start = Start(node);
        switch (node.type()) {
        case pugi::node_element:
            return ElementEnd(start);
        case pugi::node_pi:
            return Find("?>", start) + 2;
        case pugi::node_comment:
            return Find("-->", start + 4) + 3;
        case pugi::node_cdata:
            return Find("]]>", start) + 3;
        default:
            return Find('<', start);
        }
    }

    // Just past the '>' of the tag that begins at `start`, quoted values skipped.
    size_t TagEnd(size_t start) const
    {
        size_t pos = start + 1;
        for (;;) {
            pos = _text.find_first_of("\"'>", pos);
            if (pos == std::string::npos)
                throw TConnectorEditError("the file holds markup that cannot be edited safely");
            if (_text[pos] == '>')
                return pos + 1;
            pos = Find(_text[pos], pos + 1) + 1;
        }
    }

    // Just past the end tag of the element that begins at `start` (the document parsed, so it has one).
    size_t ElementEnd(size_t start) const
    {
        int depth = 0;
        size_t pos = start;
        for (;;) {
            pos = Find('<', pos);
            const std::string_view at = std::string_view(_text).substr(pos);
            if (at.substr(0, 4) == "<!--") {
                pos = Find("-->", pos + 4) + 3;
            } else if (at.substr(0, 9) == "<![CDATA[") {
                pos = Find("]]>", pos) + 3;
            } else if (at.substr(0, 2) == "<?") {
                pos = Find("?>", pos) + 2;
            } else if (at.substr(0, 2) == "</") {
                pos = Find('>', pos) + 1;
                if (--depth == 0)
                    return pos;
            } else {
                pos = TagEnd(pos);
                if (_text[pos - 2] != '/')
                    ++depth;
                else if (depth == 0)
                    return pos;
            }
        }
    }

    bool IsSelfClosing(xml_node element) const
    {
        const size_t end = TagEnd(Start(element));
        return _text[end - 2] == '/';
    }

    // The offset of the element's end tag; only for an element that has one.
    size_t EndTagStart(xml_node element) const { return _text.rfind("</", End(element) - 1); }

    // Where a new attribute goes: after the last attribute (or the name), before blanks and "/>" or ">".
    size_t AttributeInsertPoint(xml_node element) const
    {
        size_t pos = TagEnd(Start(element)) - 1;
        if (_text[pos - 1] == '/')
            --pos;
        while (IsBlank(_text[pos - 1]))
            --pos;
        return pos;
    }

    // [valueStart, valueEnd) of an attribute as written, between its quotes.
    std::pair<size_t, size_t> ValueRange(pugi::xml_attribute attr) const
    {
        const size_t start = OffsetOf(attr.value());
        return {start, Find(_text[start - 1], start)};
    }

    // The blanks that begin the line holding `offset`.
    std::string LineIndent(size_t offset) const
    {
        const size_t lineStart = LineStart(offset);
        size_t pos = lineStart;
        while (_text[pos] == ' ' || _text[pos] == '\t')
            ++pos;
        return _text.substr(lineStart, pos - lineStart);
    }

    size_t LineStart(size_t offset) const
    {
        const size_t nl = _text.find_last_of("\r\n", offset == 0 ? 0 : offset - 1);
        return offset == 0 || nl == std::string::npos ? 0 : nl + 1;
    }

    // If only spaces and tabs follow `offset` up to a line break, the offset just past that break.
    std::optional<size_t> NextLineStart(size_t offset) const
    {
        size_t pos = offset;
        while (pos < _text.size() && (_text[pos] == ' ' || _text[pos] == '\t'))
            ++pos;
        if (pos == _text.size())
            return pos;
        if (_text.compare(pos, 2, "\r\n") == 0)
            return pos + 2;
        if (_text[pos] == '\r' || _text[pos] == '\n')
            return pos + 1;
        return std::nullopt;
    }

    bool OnlyIndentBefore(size_t offset) const
    {
        const size_t lineStart = LineStart(offset);
        return std::all_of(_text.begin() + lineStart, _text.begin() + offset,
                           [](char c) { return c == ' ' || c == '\t'; });
    }

private:
    const std::string& _text;
    const char* _buffer;
};

std::string EscapeAttribute(std::string_view value, char quote)
{
    std::string out;
    for (const char c : value) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '"':
            out += quote == '"' ? "&quot;" : "\"";
            break;
        case '\'':
            out += quote == '\'' ? "&apos;" : "'";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Text `With` in place of [Offset, Offset + Length).
struct TSplice {
    size_t Offset;
    size_t Length;
    std::string With;
};

bool IsKept(xml_node node)
{
    // Whitespace-only text between elements is layout, not content.
    if (node.type() != pugi::node_pcdata)
        return true;
    const char* v = node.value();
    return !std::all_of(v, v + std::strlen(v), IsBlank);
}

// The connector to insert; `lineBreak` and the indents are empty when it goes inside a line.
std::string NewConnector(const TConnectorSettings& settings, const std::string& lineBreak, const std::string& indent,
                         const std::string& step)
{
    const std::string port = "<Connector port=\"" + EscapeAttribute(settings.HttpsPort, '"') + "\"";
    const std::string keystoreFile = EscapeAttribute(settings.KeystoreFile, '"');
    // No password written leaves Tomcat's default password ("changeit") in force, as in the file it reads back from.
    const auto password = [&](const char* name) {
        return settings.KeystorePassword.empty()
                   ? std::string()
                   : std::string(" ") + name + "=\"" + EscapeAttribute(settings.KeystorePassword, '"') + "\"";
    };
    switch (settings.Form) {
    case cfTomcat80:
        return port + Tomcat80Head + " keystoreFile=\"" + keystoreFile + "\"" + password("keystorePass") + Tomcat80Tail;
    case cfTomcat85:
        return port + Tomcat85Attributes + lineBreak + indent + step + "<SSLHostConfig>" + lineBreak + indent + step +
               step + "<Certificate certificateKeystoreFile=\"" + keystoreFile + "\"" +
               password("certificateKeystorePassword") + " type=\"RSA\"/>" + lineBreak + indent + step +
               "</SSLHostConfig>" + lineBreak + indent + "</Connector>";
    default:
        throw TConnectorEditError("the Tomcat version of this installation is unknown, so no HTTPS connector can be "
                                  "added");
    }
}

std::string EditText(const std::string& text, bool utf16, const TConnectorSettings& settings)
{
    std::vector<char> buffer(text.begin(), text.end());
    pugi::xml_document doc;
    const unsigned options = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi |
                             pugi::parse_doctype | pugi::parse_ws_pcdata;
    const pugi::xml_parse_result parsed =
        doc.load_buffer_inplace(buffer.data(), buffer.size(), options, pugi::encoding_utf8);
    if (!parsed)
        throw TConnectorEditError("the file is " + serverxml::ParseProblem(parsed, text));
    const xml_node declaration = doc.first_child();
    if (declaration.type() == pugi::node_declaration) {
        const char* encoding = declaration.attribute("encoding").value();
        if (!IsEditableEncoding(encoding, utf16))
            throw TConnectorEditError(std::string("the file's encoding ") + encoding + " cannot be written back");
    }
    const xml_node service = serverxml::FindService(doc);
    if (!service)
        throw TConnectorEditError("the file has no Service element");

    const TSourceMap map(text, buffer.data());
    std::vector<TSplice> splices;
    // Sets an attribute to `value` where it differs; an attribute the element lacks is added unless
    // `value` is empty.
    const auto setAttribute = [&](xml_node element, const char* name, const std::string& value) {
        if (const pugi::xml_attribute attr = element.attribute(name)) {
            if (value == attr.value())
                return;
            const auto [from, to] = map.ValueRange(attr);
            splices.push_back({from, to - from, EscapeAttribute(value, text[from - 1])});
        } else if (!value.empty()) {
            splices.push_back({map.AttributeInsertPoint(element), 0,
                               std::string(" ") + name + "=\"" + EscapeAttribute(value, '"') + "\""});
        }
    };

    if (const xml_node http = serverxml::FindHttpConnector(service))
        setAttribute(http, "port", settings.HttpPort);
    const xml_node https = serverxml::FindHttpsConnector(service);
    if (settings.HttpsEnabled && https) {
        setAttribute(https, "port", settings.HttpsPort);
        const serverxml::TKeystorePlace keystore = serverxml::KeystorePlaceOf(https);
        setAttribute(keystore.Element, keystore.FileAttribute, settings.KeystoreFile);
        setAttribute(keystore.Element, keystore.PasswordAttribute, settings.KeystorePassword);
    } else if (settings.HttpsEnabled) {
        xml_node first;
        for (xml_node node : service.children())
            if (!first && IsKept(node))
                first = node;
        if (first) {
            const size_t end = map.End(first);
            // When the first child ends its line, the new connector gets lines of its own after it,
            // indented like that child's line and ended like it; its children are indented one step
            // further, the step the Service's children are indented by.
            size_t pos = end;
            while (text[pos] == ' ' || text[pos] == '\t')
                ++pos;
            if (text[pos] == '\r' || text[pos] == '\n') {
                const std::string lineBreak = text.compare(pos, 2, "\r\n") == 0 ? "\r\n" : text.substr(pos, 1);
                const std::string indent = map.LineIndent(map.Start(first));
                const std::string outer = map.LineIndent(map.Start(service));
                const std::string step = indent.size() > outer.size() && indent.compare(0, outer.size(), outer) == 0
                                             ? indent.substr(outer.size())
                                             : std::string("    ");
                splices.push_back({pos, 0, lineBreak + indent + NewConnector(settings, lineBreak, indent, step)});
            } else {
                splices.push_back({end, 0, NewConnector(settings, {}, {}, {})});
            }
        } else if (map.IsSelfClosing(service)) {
            const size_t close = map.TagEnd(map.Start(service)) - 2;
            splices.push_back({close, 2, ">" + NewConnector(settings, {}, {}, {}) + "</" + service.name() + ">"});
        } else {
            splices.push_back({map.EndTagStart(service), 0, NewConnector(settings, {}, {}, {})});
        }
    } else if (https) {
        size_t from = map.Start(https), to = map.End(https);
        // A connector on lines of its own goes with those lines, so no blank line is left behind.
        if (map.OnlyIndentBefore(from) && map.NextLineStart(to)) {
            to = *map.NextLineStart(to);
            from = map.LineStart(from);
        }
        splices.push_back({from, to - from, {}});
    }

    // Back to front, so each offset still holds; two inserts at one place end up in the order they were made.
    std::reverse(splices.begin(), splices.end());
    std::stable_sort(splices.begin(), splices.end(),
                     [](const TSplice& a, const TSplice& b) { return a.Offset > b.Offset; });
    std::string out = text;
    for (const TSplice& s : splices)
        out.replace(s.Offset, s.Length, s.With);
    return out;
}
} // namespace

std::string UpdateConnectorsText(std::string_view serverXml, const TConnectorSettings& settings)
{
    const TWorkingText working = ToWorkingText(serverXml);
    const std::string edited = EditText(working.Text, working.Encoding != feAsciiCompatible, settings);
    // The edit only ever yields well-formed XML; checking costs little and keeps a fault from reaching Tomcat.
    pugi::xml_document check;
    if (const pugi::xml_parse_result reparsed =
            check.load_buffer(edited.data(), edited.size(), pugi::parse_default, pugi::encoding_utf8);
        !reparsed)
        throw TConnectorEditError("the edited file would not be well-formed XML (" +
                                  std::string(reparsed.description()) + ")");
    return FromWorkingText(working, edited);
}

void UpdateConnectors(const std::string& serverXmlPath, const TConnectorSettings& settings)
{
    namespace fs = std::filesystem;
    const std::optional<std::string> before = serverxml::ReadFileBytes(serverXmlPath);
    if (!before)
        throw TConnectorEditError("Cannot read " + serverXmlPath);
    std::string after;
    try {
        after = UpdateConnectorsText(*before, settings);
    } catch (const TConnectorEditError& e) {
        throw TConnectorEditError("Cannot update " + serverXmlPath + ": " + e.what());
    }
    if (after == *before)
        return;

    const fs::path target = fs::u8path(serverXmlPath);
    std::random_device random;
    fs::path temp = target;
    temp += ".new-" + std::to_string(random()) + ".tmp";
    std::error_code ec;
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file.write(after.data(), static_cast<std::streamsize>(after.size()));
        file.close();
        if (!file) {
            fs::remove(temp, ec);
            throw TConnectorEditError("Cannot write the new " + serverXmlPath + " beside the old one");
        }
    }
    // The rename would leave server.xml with the new file's access rules, not the ones an
    // administrator may have tightened on the old one (it holds the keystore's password).
    if (const std::error_code kept = KeepSecurityOf(target, temp)) {
        fs::remove(temp, ec);
        throw TConnectorEditError("Cannot give the new " + serverXmlPath + " the access rules of the old one: " +
                                  kept.message());
    }
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw TConnectorEditError("Cannot replace " + serverXmlPath + ": " + ec.message());
    }
}
