#include "JavaProperties.h"

#include "FileNames.h"
#include "PlatformText.h"

#include <cstdio>

namespace {
bool IsBlank(char16_t c)
{
    return c == ' ' || c == '\t' || c == '\f';
}

bool IsLineEnd(char16_t c)
{
    return c == '\r' || c == '\n';
}

// Gives the logical lines of a properties text as Java's line reader does, with its
// corner cases: a continued line that ends the file keeps its content, and a line
// left empty by its continuation may be followed by a comment.
class TLineReader {
public:
    explicit TLineReader(std::string_view bytes) : _bytes(bytes) {}

    // False at the end of the text. The line is in Line(); LineNumber() is the
    // number (from 1) of the text line on which it begins.
    bool Next()
    {
        _line.clear();
        bool skipBlanks = true;
        bool continued = false;
        bool precedingBackslash = false;
        while (true) {
            if (AtEnd()) {
                if (_line.empty())
                    return false;
                return Finish(precedingBackslash);
            }
            const char16_t c = Take();
            if (skipBlanks) {
                if (IsBlank(c) || (!continued && IsLineEnd(c)))
                    continue;
                skipBlanks = false;
                continued = false;
            }
            if (_line.empty() && (c == '#' || c == '!')) {
                while (!AtEnd() && !IsLineEnd(Take())) {
                }
                skipBlanks = true;
                continue;
            }
            if (!IsLineEnd(c)) {
                if (_line.empty())
                    _lineNumber = _physicalLine;
                _line.push_back(c);
                precedingBackslash = c == '\\' && !precedingBackslash;
                continue;
            }
            if (_line.empty()) {
                skipBlanks = true;
                continue;
            }
            if (AtEnd())
                return Finish(precedingBackslash);
            if (!precedingBackslash)
                return true;
            // The backslash that continues the line is not part of it.
            _line.pop_back();
            skipBlanks = true;
            continued = true;
            precedingBackslash = false;
            if (c == '\r' && !AtEnd() && _bytes[_pos] == '\n')
                Take();
        }
    }

    const std::u16string& Line() const { return _line; }
    int LineNumber() const { return _lineNumber; }

private:
    bool AtEnd() const { return _pos >= _bytes.size(); }

    // One ISO-8859-1 character; counts text lines (CR, LF and CR LF each end one).
    char16_t Take()
    {
        const char16_t c = static_cast<unsigned char>(_bytes[_pos++]);
        if (c == '\n' || (c == '\r' && (AtEnd() || _bytes[_pos] != '\n')))
            ++_physicalLine;
        return c;
    }

    bool Finish(bool precedingBackslash)
    {
        if (precedingBackslash)
            _line.pop_back();
        return true;
    }

    std::string_view _bytes;
    size_t _pos = 0;
    int _physicalLine = 1;
    int _lineNumber = 1;
    std::u16string _line;
};

int HexDigit(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string Utf16ToUtf8(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out.push_back('?');
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

// Resolves the escapes of a key or value. The reader never leaves a lone
// backslash at the end of a line, so every backslash has a character behind it.
std::string Unescape(const std::u16string& line, size_t begin, size_t end, int lineNumber)
{
    std::u16string out;
    for (size_t i = begin; i < end; ++i) {
        char16_t c = line[i];
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        c = line[++i];
        if (c == 'u') {
            if (end - i - 1 < 4)
                throw EJavaPropertiesError("Malformed \\uxxxx encoding in line " + std::to_string(lineNumber));
            char16_t value = 0;
            for (int digit = 0; digit < 4; ++digit) {
                const int v = HexDigit(line[++i]);
                if (v < 0)
                    throw EJavaPropertiesError("Malformed \\uxxxx encoding in line " + std::to_string(lineNumber));
                value = static_cast<char16_t>(value << 4 | v);
            }
            out.push_back(value);
        } else {
            out.push_back(c == 't' ? u'\t' : c == 'r' ? u'\r' : c == 'n' ? u'\n' : c == 'f' ? u'\f' : c);
        }
    }
    return Utf16ToUtf8(out);
}
} // namespace

TJavaProperties TJavaProperties::Parse(std::string_view bytes)
{
    TJavaProperties result;
    TLineReader reader(bytes);
    while (reader.Next()) {
        const std::u16string& line = reader.Line();
        // The key ends at the first "=", ":" or blank that no backslash escapes.
        size_t keyEnd = 0;
        size_t valueStart = line.size();
        bool hasSeparator = false;
        bool precedingBackslash = false;
        for (; keyEnd < line.size(); ++keyEnd) {
            const char16_t c = line[keyEnd];
            if (!precedingBackslash && (c == '=' || c == ':' || IsBlank(c))) {
                valueStart = keyEnd + 1;
                hasSeparator = !IsBlank(c);
                break;
            }
            precedingBackslash = c == '\\' && !precedingBackslash;
        }
        // Blanks after the key, with at most one "=" or ":" among them, belong to the separator.
        for (; valueStart < line.size(); ++valueStart) {
            const char16_t c = line[valueStart];
            if (IsBlank(c))
                continue;
            if (hasSeparator || (c != '=' && c != ':'))
                break;
            hasSeparator = true;
        }
        result._entries.push_back({Unescape(line, 0, keyEnd, reader.LineNumber()),
                                   Unescape(line, valueStart, line.size(), reader.LineNumber())});
    }
    return result;
}

TJavaProperties TJavaProperties::Load(const std::string& fileName)
{
    std::FILE* file = OpenFile(fileName, "rb");
    if (!file)
        throw EJavaPropertiesError("Cannot open file \"" + fileName + "\". " + LastErrorText());
    std::string content;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        content.append(chunk, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        throw EJavaPropertiesError("Cannot read file \"" + fileName + "\".");
    try {
        return Parse(content);
    } catch (const EJavaPropertiesError& e) {
        throw EJavaPropertiesError(std::string(e.what()) + " of file \"" + fileName + "\".");
    }
}

std::optional<std::string> TJavaProperties::Value(std::string_view key) const
{
    for (auto entry = _entries.rbegin(); entry != _entries.rend(); ++entry)
        if (entry->Key == key)
            return entry->Value;
    return std::nullopt;
}
