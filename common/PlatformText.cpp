/*
 * Converts between Windows-1252 bytes and UTF-8 and compares UTF-8 texts ignoring case, without
 * system calls. Both conversions pass through single code points: NextUtf8 takes one off the input
 * and moves the caller's position, AppendUtf8 writes one out, and the one table serves bytes 0x80
 * to 0x9F in both directions. Malformed input cannot stall a loop, since every decoding step
 * advances by at least one byte.
 */
#include "PlatformText.h"

namespace {
// Windows-1252 bytes 0x80..0x9F; 0 where the code page has no character.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t FoldCase(char32_t c)
{
    // Upper case lies 0x20 below lower case here, as with 0xC9 and 0xE9; 0xD7 is the
    // multiplication sign and has no case.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 0x20;
    // These pairs do not keep that distance, so each is listed.
    switch (c) {
    case 0x0160: return 0x0161;
    case 0x0152: return 0x0153;
    case 0x017D: return 0x017E;
    case 0x0178: return 0x00FF;
    default: return c;
    }
}
} // namespace

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | cp >> 6));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // For example, 0x20AC becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | cp >> 12));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | cp >> 18));
        out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

char32_t NextUtf8(std::string_view text, size_t& pos)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // Read unchecked, so pos must be below text.size().
    const unsigned char lead = byte(pos);
    int extra = 0;
    char32_t cp = lead;
    // The smallest value a sequence of this length may carry; a smaller one is overlong and
    // refused below, as E0 80 80 is.
    char32_t least = 0;
    if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, cp = lead & 0x07, least = 0x10000;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, cp = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, cp = lead & 0x1F, least = 0x80;
    } else if (lead >= 0x80) {
        // Stray continuation bytes land here, and so do leads that could only begin an overlong
        // form (C0, C1) or exceed U+10FFFF (F5 and up).
        ++pos;
        return 0xFFFD;
    }
    // The last byte needed is at pos + extra, so a sequence cut off by the end of the text is
    // refused before it is read.
    if (pos + extra >= text.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (int i = 1; i <= extra; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        cp = cp << 6 | (byte(pos + i) & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return 0xFFFD;
    }
    pos += 1 + extra;
    return cp;
}

std::string TCp1252Text::AnsiToUtf8(std::string_view ansi) const
{
    std::string out;
    out.reserve(ansi.size());
    for (const char ch : ansi) {
        const auto b = static_cast<unsigned char>(ch);
        char32_t cp = b;
        // Outside this range the byte value is the code point itself.
        if (b >= 0x80 && b <= 0x9F)
            cp = Cp1252High[b - 0x80] ? Cp1252High[b - 0x80] : 0xFFFD;
        AppendUtf8(out, cp);
    }
    return out;
}

std::string TCp1252Text::Utf8ToAnsi(std::string_view utf8) const
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const char32_t cp = NextUtf8(utf8, pos);
        char b = '?';
        // Code points 0x80 to 0x9F must not pass through as bytes, which mean other characters
        // there; they go to the table and end as '?'.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            b = static_cast<char>(cp);
        } else {
            for (int i = 0; i < 32; ++i)
                if (Cp1252High[i] && Cp1252High[i] == cp)
                    b = static_cast<char>(0x80 + i);
        }
        out.push_back(b);
    }
    return out;
}

int TCp1252Text::CompareTextIgnoreCase(std::string_view a, std::string_view b) const
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // The order is that of folded code points, not of an alphabet.
        const char32_t x = FoldCase(NextUtf8(a, i));
        const char32_t y = FoldCase(NextUtf8(b, j));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

#ifndef _WIN32
const TPlatformText& SystemText()
{
    static const TCp1252Text text;
    return text;
}
#endif

size_t PrefixLengthIgnoreCase(std::string_view text, std::string_view prefix, const TPlatformText& platform)
{
    // Counted in characters because the two cases of a letter may differ in encoded length, so
    // prefix.size() could cut the text inside a character.
    size_t prefixChars = 0;
    for (size_t pos = 0; pos < prefix.size(); ++prefixChars)
        NextUtf8(prefix, pos);
    size_t end = 0;
    for (size_t i = 0; i < prefixChars; ++i) {
        if (end >= text.size())
            return std::string_view::npos;
        NextUtf8(text, end);
    }
    return platform.CompareTextIgnoreCase(text.substr(0, end), prefix) == 0 ? end : std::string_view::npos;
}
