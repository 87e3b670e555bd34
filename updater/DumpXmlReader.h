// A streaming reader for the XML that the MySQL/MariaDB dump tool writes.
//
// The dump tool escapes only < > & and " and writes every other byte raw: CR
// inside values, and control characters (0x01, 0x0B...) that no XML 1.0 parser
// accepts. This reader takes the markup of XML 1.0 (elements, attributes,
// comments, processing instructions, CDATA sections, the five entities and
// character references) and hands over character data and attribute values
// byte for byte as decoded, with no line-end or attribute-value normalisation.
// Document type declarations are refused. Structure is checked as strictly as
// XML requires: one root element, matching end tags, nothing but white space
// outside the root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct TXmlAttribute {
    std::string_view Name;
    std::string_view Value;
};

// The views handed over are valid only during the call.
class TXmlEvents {
public:
    virtual ~TXmlEvents() = default;
    virtual void StartElement(std::string_view name, const TXmlAttribute* attributes, size_t count) = 0;
    virtual void EndElement(std::string_view name) = 0;
    // One piece of an element's text; an element's text may come in several pieces.
    virtual void Characters(std::string_view text) = 0;
};

// memchr: the first c among size bytes from `from`, nullptr when there is none.
const char* FindByte(const char* from, char c, size_t size);

// Fills up to size bytes of buffer; returns how many, 0 at the end of the input.
// May throw; the exception leaves Parse.
using TByteSource = std::function<size_t(char* buffer, size_t size)>;

struct TXmlError {
    std::string Message;
    uint64_t Line = 0;   // 1-based, counting LF
    uint64_t Column = 0; // 1-based, in bytes
};

class TDumpXmlReader {
public:
    explicit TDumpXmlReader(TByteSource source);

    // Reads the whole input, raising events. False when the input is not a
    // well-formed document; Error() then says what and where. Exceptions from
    // the source or the handler pass through.
    bool Parse(TXmlEvents& events);
    const TXmlError& Error() const { return _error; }

private:
    struct TPendingAttribute {
        std::string_view Name;
        std::string_view Raw;    // the value as written, when it holds no reference
        size_t DecodedStart = 0; // else its decoded bytes in _scratch
        size_t DecodedSize = 0;
        bool Decoded = false;
    };

    bool Fill(size_t keepFrom);
    bool Need(size_t bytes);
    bool Fail(const std::string& message, size_t at);
    bool ParseMarkup(TXmlEvents& events);
    bool ParseStartTag(TXmlEvents& events);
    bool ParseEndTag(TXmlEvents& events);
    bool SkipUntil(std::string_view terminator, size_t from, const char* unclosed);
    bool ParseCdata(TXmlEvents& events);
    bool ParseText(TXmlEvents& events);
    bool DeliverText(TXmlEvents& events, std::string_view text, size_t at);
    bool DecodeReference(size_t at, size_t semicolon, std::string& out);
    size_t ReadName(size_t at, size_t end) const;

    TByteSource _source;
    std::vector<char> _buffer;
    size_t _pos = 0;
    size_t _end = 0;
    bool _eof = false;
    // Where _buffer[0] stands in the input, the LFs before it and where the line holding it began.
    uint64_t _bufferOffset = 0;
    uint64_t _linesBefore = 0;
    uint64_t _lineStartOffset = 0;
    std::vector<std::string> _stack; // names of the open elements
    size_t _depth = 0;
    bool _rootSeen = false;
    std::string _scratch;
    std::vector<TPendingAttribute> _pending;
    std::vector<TXmlAttribute> _attributes;
    TXmlError _error;
};
