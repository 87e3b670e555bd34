/*
 * Reads an XML document piece by piece from a byte source and hands its elements and text to a
 * TXmlEvents receiver in document order. Parse looks at the byte at _pos, sends markup to
 * ParseMarkup and the rest to ParseText, and both move _pos past what they consumed. The methods
 * share one buffer whose unread bytes run from _pos to _end; Fill may shift them to the front or
 * reallocate the buffer, so indexes and views taken before it are stale. Views passed to the
 * receiver hold only during the call. Fail stores the first fault and ends parsing, while an
 * exception from the receiver or the source passes straight through Parse.
 */
#include "DumpXmlReader.h"

#include "PlatformText.h"

#include <algorithm>
#include <array>
#include <cstring>
#if defined(_WIN32) && defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
constexpr size_t InitialBuffer = 256 * 1024;
// A start tag must fit in this much memory; the dump's tags are a few hundred bytes.
constexpr size_t MaxTagBytes = 4 * 1024 * 1024;
// "&#x10FFFF;" is the longest reference worth reading.
constexpr size_t MaxReferenceBytes = 16;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Per byte: NameStart when it may begin a name, NameChar when it may stand in one.
constexpr uint8_t NameStart = 1, NameChar = 2;
// The two bits combine: 'a' gets 3, '7' and '-' get 2, a blank gets 0. Bytes from 0x80 up count as
// letters, so non-ASCII names pass without their UTF-8 being checked here. The colon makes
// "xsi:nil" one ordinary name; there is no namespace handling.
constexpr std::array<uint8_t, 256> NameBytes = [] {
    std::array<uint8_t, 256> bytes{};
    for (int c = 0; c < 256; ++c) {
        const bool start = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
        const bool later = start || (c >= '0' && c <= '9') || c == '-' || c == '.';
        bytes[c] = static_cast<uint8_t>((start ? NameStart : 0) | (later ? NameChar : 0));
    }
    return bytes;
}();

// The parameter is unsigned because it is the table index: a plain char from 0x80 up can be
// negative and would index before the table.
bool IsNameStart(unsigned char c)
{
    return NameBytes[c] & NameStart;
}

bool IsNameChar(unsigned char c)
{
    return NameBytes[c] & NameChar;
}

std::string Quoted(std::string_view name)
{
    return "'" + std::string(name) + "'";
}
} // namespace

// The Windows C runtime's memchr compares byte by byte under Wine, which was a quarter of
// the Windows build's conversion time: sixteen bytes at a time there, glibc's memchr elsewhere.
const char* FindByte(const char* from, char c, size_t size)
{
#if defined(_WIN32) && defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(c);
    // Bit k of hits stands for byte k, so the lowest set bit is the first match: hits of binary
    // 101000 give offset 3.
    for (; size >= 16; from += 16, size -= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        if (const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)))
            return from + __builtin_ctz(static_cast<unsigned>(hits));
    }
    // Fewer than sixteen bytes are left, and a full load would read past the end of the range.
    for (; size > 0; ++from, --size)
        if (*from == c)
            return from;
    return nullptr;
#else
    return static_cast<const char*>(std::memchr(from, c, size));
#endif
}

TDumpXmlReader::TDumpXmlReader(TByteSource source) : _source(std::move(source)), _buffer(InitialBuffer) {}

// Drops the bytes before keepFrom, moves the rest to the front of the buffer and reads more behind
// them. False means the input has ended, but the bytes have been moved even then, so callers must
// go on from _pos and not from an older index.
bool TDumpXmlReader::Fill(size_t keepFrom)
{
    if (keepFrom > 0) {
        const char* data = _buffer.data();
        const char* last = nullptr;
        // The dropped bytes can't be searched again, so their line breaks are counted now for
        // Fail. This must come before _bufferOffset changes, as the line start is computed as an
        // offset in the whole input.
        for (const char* p = data; (p = FindByte(p, '\n', data + keepFrom - p));) {
            ++_linesBefore;
            last = p++;
        }
        if (last)
            _lineStartOffset = _bufferOffset + static_cast<uint64_t>(last - data) + 1;
        std::memmove(_buffer.data(), data + keepFrom, _end - keepFrom);
        _bufferOffset += keepFrom;
        _end -= keepFrom;
        _pos -= std::min(_pos, keepFrom);
    }
    if (_eof)
        return false;
    // The buffer doubles only when the kept bytes fill it, for instance from 256 KB to 512 KB for
    // one long tag. It also keeps the size asked for above zero: a source asked for no bytes would
    // return 0, which is taken as the end of the input.
    if (_end == _buffer.size())
        _buffer.resize(_buffer.size() * 2);
    const size_t got = _source(_buffer.data() + _end, _buffer.size() - _end);
    if (got == 0) {
        _eof = true;
        return false;
    }
    _end += got;
    return true;
}

// Makes sure that many bytes stand from _pos on, and returns false when the input ends first. It
// can call Fill, so compute indexes after it.
bool TDumpXmlReader::Need(size_t bytes)
{
    while (_end - _pos < bytes)
        if (!Fill(_pos))
            return false;
    return true;
}

bool TDumpXmlReader::Fail(const std::string& message, size_t at)
{
    at = std::min(at, _end);
    uint64_t line = _linesBefore + 1;
    uint64_t lineStart = _lineStartOffset;
    const char* data = _buffer.data();
    for (size_t i = 0; i < at; ++i)
        if (data[i] == '\n') {
            ++line;
            lineStart = _bufferOffset + i + 1;
        }
    _error.Message = message;
    _error.Line = line;
    _error.Column = _bufferOffset + at - lineStart + 1;
    return false;
}

// Returns true when the input held one complete root element with only white space, comments and
// processing instructions around it. The state is not reset here, so a reader serves one document.
bool TDumpXmlReader::Parse(TXmlEvents& events)
{
    // A byte-order mark may precede the document.
    if (Need(3) && std::memcmp(_buffer.data(), "\xEF\xBB\xBF", 3) == 0)
        _pos = 3;
    for (;;) {
        if (_pos == _end && !Fill(_pos))
            break;
        const bool ok = _buffer[_pos] == '<' ? ParseMarkup(events) : ParseText(events);
        if (!ok)
            return false;
    }
    if (_depth > 0)
        return Fail("no closing tag for element " + Quoted(_stack[_depth - 1]), _end);
    if (!_rootSeen)
        return Fail("no element found", _end);
    return true;
}

// Passes text inside an element to the receiver; outside the root only white space is accepted,
// and it is dropped. The parameter at is the text's place in the buffer and serves only the error
// position.
bool TDumpXmlReader::DeliverText(TXmlEvents& events, std::string_view text, size_t at)
{
    if (text.empty())
        return true;
    if (_depth > 0) {
        events.Characters(text);
        return true;
    }
    for (size_t i = 0; i < text.size(); ++i)
        if (!IsSpace(text[i]))
            return Fail(_rootSeen ? "text after the root element" : "text before the root element", at + i);
    return true;
}

// One value can reach the receiver in several pieces, which it has to join: "a&lt;b" arrives as
// "a", "<" and "b", and the end of the bytes read so far also splits text. Line breaks are passed
// on as they stand.
bool TDumpXmlReader::ParseText(TXmlEvents& events)
{
    // Text runs to the next markup or to the end of the bytes read; the main loop
    // comes back for the rest.
    const char* data = _buffer.data();
    const char* lt = FindByte(data + _pos, '<', _end - _pos);
    const size_t stop = lt ? static_cast<size_t>(lt - data) : _end;
    // The search stops at the next '<', so an ampersand inside later markup is left to the code
    // that parses it.
    const char* amp = FindByte(data + _pos, '&', stop - _pos);
    const size_t plainEnd = amp ? static_cast<size_t>(amp - data) : stop;
    const size_t from = _pos;
    _pos = plainEnd;
    if (!DeliverText(events, std::string_view(data + from, plainEnd - from), from))
        return false;
    if (!amp)
        return true;
    // The reference may run past the bytes read so far.
    const char* semicolon = nullptr;
    // Fill moves the ampersand to the front, so the search starts again from _pos on each round. A
    // full window of 16 bytes without a semicolon ends the loop, which keeps a stray ampersand
    // from pulling in more input.
    for (;;) {
        const size_t window = std::min(_end - _pos, MaxReferenceBytes);
        semicolon = FindByte(_buffer.data() + _pos, ';', window);
        if (semicolon || window == MaxReferenceBytes || !Fill(_pos))
            break;
    }
    if (!semicolon)
        return Fail("unterminated or overlong reference", _pos);
    const size_t semicolonAt = static_cast<size_t>(semicolon - _buffer.data());
    _scratch.clear();
    if (!DecodeReference(_pos, semicolonAt, _scratch) || !DeliverText(events, _scratch, _pos))
        return false;
    _pos = semicolonAt + 1;
    return true;
}

// Appends the character named by the reference whose '&' is at index at and whose ';' is at index
// semicolon. "&#x27;" gives 2 * 16 + 7 = 39, an apostrophe. Only a small x marks hexadecimal;
// "&#X27;" is refused as malformed.
bool TDumpXmlReader::DecodeReference(size_t at, size_t semicolon, std::string& out)
{
    const std::string_view ref(_buffer.data() + at + 1, semicolon - at - 1);
    if (ref == "lt")
        out += '<';
    else if (ref == "gt")
        out += '>';
    else if (ref == "amp")
        out += '&';
    else if (ref == "quot")
        out += '"';
    else if (ref == "apos")
        out += '\'';
    else if (ref.size() >= 2 && ref[0] == '#') {
        const bool hex = ref[1] == 'x';
        const std::string_view digits = ref.substr(hex ? 2 : 1);
        if (digits.empty())
            return Fail("malformed character reference", at);
        uint32_t cp = 0;
        for (const char c : digits) {
            uint32_t digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<uint32_t>(c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                digit = static_cast<uint32_t>(c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F')
                digit = static_cast<uint32_t>(c - 'A' + 10);
            else
                return Fail("malformed character reference", at);
            cp = cp * (hex ? 16 : 10) + digit;
            // Checking after each digit also rules out overflow: cp is at most 0x10FFFF before the
            // next digit, so the product and sum stay far below 32 bits.
            if (cp > 0x10FFFF)
                return Fail("character reference out of range", at);
        }
        // Control characters are taken, as they are taken raw; NUL and surrogates name no character.
        if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF))
            return Fail("reference to invalid character number", at);
        AppendUtf8(out, cp);
    } else {
        return Fail("undefined entity " + Quoted(ref), at);
    }
    return true;
}

bool TDumpXmlReader::ParseMarkup(TXmlEvents& events)
{
    if (!Need(2))
        return Fail("unclosed token", _pos);
    const char next = _buffer[_pos + 1];
    if (next == '/')
        return ParseEndTag(events);
    // The XML declaration is skipped like any processing instruction, so an encoding named in it
    // has no effect.
    if (next == '?')
        return SkipUntil("?>", _pos + 2, "unclosed processing instruction");
    if (next != '!')
        return ParseStartTag(events);
    // The result is ignored on purpose: a short comment such as "<!---->" may end the input with
    // fewer than nine bytes left. The view below is cut to what is there, and is taken only now
    // because Need may move the bytes.
    Need(9);
    const std::string_view head(_buffer.data() + _pos, std::min<size_t>(_end - _pos, 9));
    if (head.substr(0, 4) == "<!--")
        return SkipUntil("-->", _pos + 4, "unclosed comment");
    if (head == "<![CDATA[")
        return ParseCdata(events);
    if (head.substr(0, 9) == "<!DOCTYPE")
        return Fail("document type declarations are not supported", _pos);
    return Fail("syntax error", _pos);
}

// The search starts at from, behind the opening characters, so the dashes of "<!--" can't also
// serve as part of "-->".
bool TDumpXmlReader::SkipUntil(std::string_view terminator, size_t from, const char* unclosed)
{
    for (;;) {
        const char* data = _buffer.data();
        const char* found =
            from <= _end ? std::search(data + from, data + _end, terminator.begin(), terminator.end()) : data + _end;
        if (found != data + _end) {
            _pos = static_cast<size_t>(found - data) + terminator.size();
            return true;
        }
        // Keep only what may begin the terminator; the skipped text is not needed.
        const size_t keep = std::max(from, _end - std::min(_end, terminator.size() - 1));
        _pos = keep;
        if (!Fill(keep))
            return Fail(unclosed, _end);
        from = 0;
    }
}

bool TDumpXmlReader::ParseCdata(TXmlEvents& events)
{
    if (_depth == 0)
        return Fail("CDATA section outside the root element", _pos);
    _pos += 9;
    for (;;) {
        const char* data = _buffer.data();
        constexpr std::string_view end = "]]>";
        const char* found = std::search(data + _pos, data + _end, end.begin(), end.end());
        if (found != data + _end) {
            events.Characters(std::string_view(data + _pos, static_cast<size_t>(found - data) - _pos));
            _pos = static_cast<size_t>(found - data) + 3;
            return true;
        }
        // The last two bytes may be the "]]" of a split terminator, so they are held back until
        // more input shows whether they are text.
        const size_t safe = _end - std::min<size_t>(_end - _pos, 2);
        if (safe > _pos)
            events.Characters(std::string_view(data + _pos, safe - _pos));
        _pos = safe;
        if (!Fill(_pos))
            return Fail("unclosed CDATA section", _end);
    }
}

// Returns the index after the name, or at itself when no name begins there; callers test for that
// equality.
size_t TDumpXmlReader::ReadName(size_t at, size_t end) const
{
    const auto* data = reinterpret_cast<const unsigned char*>(_buffer.data());
    if (at >= end || !IsNameStart(data[at]))
        return at;
    size_t i = at + 1;
    while (i < end && IsNameChar(data[i]))
        ++i;
    return i;
}

// Works in two passes: first it finds the closing '>' and gets the whole tag into the buffer, then
// it parses the attributes. The second pass doesn't call Fill, so its views into the buffer stay
// valid until the events have been sent.
bool TDumpXmlReader::ParseStartTag(TXmlEvents& events)
{
    // Find the tag's end outside quoted values, reading on while it is not all there.
    size_t scan = _pos + 1;
    char quote = 0;
    size_t gt = 0;
    for (;;) {
        const char* data = _buffer.data();
        while (scan < _end) {
            const char c = data[scan];
            // A '>' inside quotes doesn't end the tag, as in name="a>b". The quote state outlives
            // a Fill, so a value may be split between reads.
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
            ++scan;
        }
        if (scan < _end) {
            gt = scan;
            break;
        }
        // Without this limit an unclosed quote would draw the rest of the input into memory.
        if (scan - _pos > MaxTagBytes)
            return Fail("tag too long", _pos);
        const size_t before = _pos;
        if (!Fill(_pos))
            return Fail("unclosed token", _pos);
        // Fill has moved the tag's start from before to 0; shifting scan by the same amount
        // resumes where the scan stopped.
        scan -= before;
    }

    const char* data = _buffer.data();
    const size_t nameEnd = ReadName(_pos + 1, gt);
    if (nameEnd == _pos + 1)
        return Fail("not well-formed (invalid token)", _pos + 1);
    const std::string_view name(data + _pos + 1, nameEnd - _pos - 1);
    _pending.clear();
    _scratch.clear();
    size_t i = nameEnd;
    bool empty = false;
    for (;;) {
        const size_t spaceStart = i;
        while (i < gt && IsSpace(data[i]))
            ++i;
        if (i == gt)
            break;
        if (data[i] == '/') {
            if (i + 1 != gt)
                return Fail("not well-formed (invalid token)", i);
            empty = true;
            break;
        }
        // An attribute needs white space before it, so a="1"b="2" is refused. The slash is handled
        // earlier because "<a/>" needs none.
        if (i == spaceStart)
            return Fail("not well-formed (invalid token)", i);
        const size_t attrNameEnd = ReadName(i, gt);
        if (attrNameEnd == i)
            return Fail("not well-formed (invalid token)", i);
        const size_t attrStart = i;
        TPendingAttribute attr;
        attr.Name = std::string_view(data + i, attrNameEnd - i);
        i = attrNameEnd;
        while (i < gt && IsSpace(data[i]))
            ++i;
        if (i == gt || data[i] != '=')
            return Fail("not well-formed (invalid token)", i);
        ++i;
        while (i < gt && IsSpace(data[i]))
            ++i;
        if (i == gt || (data[i] != '"' && data[i] != '\''))
            return Fail("not well-formed (invalid token)", i);
        const char q = data[i++];
        const size_t valueStart = i;
        const char* close = FindByte(data + i, q, gt - i);
        if (!close)
            return Fail("not well-formed (invalid token)", valueStart);
        const size_t valueEnd = static_cast<size_t>(close - data);
        const std::string_view raw(data + valueStart, valueEnd - valueStart);
        if (const size_t lt = raw.find('<'); lt != std::string_view::npos)
            return Fail("not well-formed (invalid token)", valueStart + lt);
        if (raw.find('&') == std::string_view::npos) {
            attr.Raw = raw;
        } else {
            attr.Decoded = true;
            // Only the offset is kept, because _scratch can reallocate while later values are
            // decoded; the views are made after the last attribute.
            attr.DecodedStart = _scratch.size();
            for (size_t k = valueStart; k < valueEnd;) {
                if (data[k] != '&') {
                    _scratch += data[k++];
                    continue;
                }
                const char* semicolon = FindByte(data + k, ';', valueEnd - k);
                if (!semicolon || static_cast<size_t>(semicolon - data) - k > MaxReferenceBytes)
                    return Fail("unterminated or overlong reference", k);
                if (!DecodeReference(k, static_cast<size_t>(semicolon - data), _scratch))
                    return false;
                k = static_cast<size_t>(semicolon - data) + 1;
            }
            attr.DecodedSize = _scratch.size() - attr.DecodedStart;
        }
        for (const TPendingAttribute& other : _pending)
            if (other.Name == attr.Name)
                return Fail("duplicate attribute", attrStart);
        _pending.push_back(attr);
        i = valueEnd + 1;
    }

    // An empty root such as "<a/>" leaves _depth at 0, so _rootSeen is what tells a second root
    // from the first.
    if (_depth == 0 && _rootSeen)
        return Fail("junk after document element", _pos);
    _rootSeen = true;
    _attributes.clear();
    for (const TPendingAttribute& attr : _pending)
        _attributes.push_back({attr.Name, attr.Decoded
                                              ? std::string_view(_scratch).substr(attr.DecodedStart, attr.DecodedSize)
                                              : attr.Raw});
    _pos = gt + 1;
    events.StartElement(name, _attributes.data(), _attributes.size());
    if (empty) {
        events.EndElement(name);
    } else {
        // _depth counts the open elements, while _stack keeps its strings after they close.
        // Reusing them saves an allocation for each of the many rows and fields; entries from
        // _depth on are leftovers.
        if (_depth == _stack.size())
            _stack.emplace_back();
        _stack[_depth++].assign(name);
    }
    return true;
}

bool TDumpXmlReader::ParseEndTag(TXmlEvents& events)
{
    size_t gt = 0;
    for (;;) {
        const char* found = FindByte(_buffer.data() + _pos, '>', _end - _pos);
        if (found) {
            gt = static_cast<size_t>(found - _buffer.data());
            break;
        }
        if (_end - _pos > MaxTagBytes)
            return Fail("tag too long", _pos);
        if (!Fill(_pos))
            return Fail("unclosed token", _pos);
    }
    const size_t nameEnd = ReadName(_pos + 2, gt);
    if (nameEnd == _pos + 2)
        return Fail("not well-formed (invalid token)", _pos + 2);
    // White space may follow the name, as in "</row >", but may not precede it.
    for (size_t i = nameEnd; i < gt; ++i)
        if (!IsSpace(_buffer[i]))
            return Fail("not well-formed (invalid token)", i);
    const std::string_view name(_buffer.data() + _pos + 2, nameEnd - _pos - 2);
    // Testing the depth first keeps a closing tag outside the root from indexing before the start
    // of _stack.
    if (_depth == 0 || _stack[_depth - 1] != name)
        return Fail("mismatched tag", _pos);
    --_depth;
    _pos = gt + 1;
    events.EndElement(name);
    return true;
}
