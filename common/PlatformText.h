// The few facts about the machine's text handling that portable units need:
// the ANSI code page and the user locale's case-insensitive comparison.
// Windows programs use the system's own; native builds and tests use a
// Windows-1252 stand-in, so the same unit behaves alike on both.
#pragma once

#include <string>
#include <string_view>

class TPlatformText {
public:
    virtual ~TPlatformText() = default;
    // Decodes bytes of the ANSI code page into UTF-8; never fails (unmapped bytes become U+FFFD).
    virtual std::string AnsiToUtf8(std::string_view ansi) const = 0;
    // Encodes UTF-8 into the ANSI code page; characters the code page lacks become '?'.
    virtual std::string Utf8ToAnsi(std::string_view utf8) const = 0;
    // Compares two UTF-8 texts ignoring letter case as the user's locale does: <0, 0 or >0.
    virtual int CompareTextIgnoreCase(std::string_view a, std::string_view b) const = 0;
};

// Windows-1252 as the ANSI code page; case folds ASCII and the Latin-1 letters.
class TCp1252Text : public TPlatformText {
public:
    std::string AnsiToUtf8(std::string_view ansi) const override;
    std::string Utf8ToAnsi(std::string_view utf8) const override;
    int CompareTextIgnoreCase(std::string_view a, std::string_view b) const override;
};

// The running system's: the Win32 code page and locale on Windows, TCp1252Text elsewhere.
const TPlatformText& SystemText();

// The length in bytes of the start of `text` that has as many characters as `prefix` and equals
// it ignoring case as `platform` compares; npos when `text` does not begin so.
size_t PrefixLengthIgnoreCase(std::string_view text, std::string_view prefix, const TPlatformText& platform);

// Appends the UTF-8 encoding of one code point.
void AppendUtf8(std::string& out, char32_t cp);
// Reads one code point from UTF-8 at pos and advances pos; a malformed sequence
// yields U+FFFD and consumes one byte.
char32_t NextUtf8(std::string_view text, size_t& pos);
