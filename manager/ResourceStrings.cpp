#include "ResourceStrings.h"

#include "TextLines.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace {
std::string_view Trim(std::string_view s)
{
    // Codes up to 32 are blanks here; in UTF-8 those bytes are never part of a longer character.
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
        s.remove_suffix(1);
    return s;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size())
        out.append(text.substr(pos, hit - pos)).append(to);
    out.append(text.substr(pos));
    return out;
}

bool IsPlainName(std::string_view name)
{
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Re-encodes UTF-8 so that malformed bytes become U+FFFD rather than travel on.
std::string CleanUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (size_t pos = 0; pos < bytes.size();)
        AppendUtf8(out, NextUtf8(bytes, pos));
    return out;
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD and an odd last byte is dropped.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian)
{
    const auto unit = [&](size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    const size_t count = bytes.size() / 2;
    std::string out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        char32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

// What reading makes of a value's text: trimmed, then "\n" turned into LF CR.
std::string ReadValue(std::string_view text)
{
    return ReplaceAll(Trim(text), "\\n", "\n\r");
}

// A value as written: LF CR back as "\n".
std::string WrittenValue(std::string_view value)
{
    return ReplaceAll(value, "\n\r", "\\n");
}

bool HoldsLineBreakOrNul(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Why an entry cannot be written so that it reads back the same; empty when it can.
std::string UnwritableReason(std::string_view name, std::string_view value)
{
    if (CleanUtf8(name) != name || CleanUtf8(value) != value)
        return "malformed UTF-8";
    if (HoldsLineBreakOrNul(name) || name.find('=') != std::string_view::npos)
        return "a line break, NUL or \"=\" in the name";
    if (Trim(name) != name)
        return "blanks at the ends of the name";
    const std::string written = WrittenValue(value);
    if (HoldsLineBreakOrNul(written))
        return "a NUL or a line break other than LF CR in the value";
    if (ReadValue(written) != value)
        return "blanks at the ends of the value, or the characters \\n in it";
    return {};
}

bool StartsWithByteOrderMark(std::string_view bytes)
{
    for (std::string_view mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"})
        if (bytes.substr(0, mark.size()) == mark)
            return true;
    return false;
}

// The text of a language file: the byte-order mark decides, else the ANSI code page. A NUL ends it.
std::string DecodeLanguageFile(std::string_view bytes, const TPlatformText& text)
{
    const auto startsWith = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    std::string decoded;
    if (startsWith("\xEF\xBB\xBF"))
        decoded = CleanUtf8(bytes.substr(3));
    else if (startsWith("\xFF\xFE"))
        decoded = Utf16ToUtf8(bytes.substr(2), false);
    else if (startsWith("\xFE\xFF"))
        decoded = Utf16ToUtf8(bytes.substr(2), true);
    else
        decoded = text.AnsiToUtf8(bytes);
    if (const size_t nul = decoded.find('\0'); nul != std::string::npos)
        decoded.resize(nul);
    return decoded;
}
} // namespace

TResourceStrings::TResourceStrings(const TPlatformText& text) : _text(text) {}

void TResourceStrings::Clear()
{
    std::unique_lock lock(_lock);
    _names.clear();
    _values.clear();
}

bool TResourceStrings::NameMatches(std::string_view stored, std::string_view name) const
{
    // Names of ASCII letters, digits and underscores (every name the programs ask for) that differ
    // even ignoring ASCII case differ under every locale's comparison too, so only a name that may
    // match is handed to the platform's, which is slow under Wine and would otherwise run for
    // every entry of every lookup. The platform still decides a possible match:
    // a Turkish locale, for one, does not take "I" for "i".
    if (IsPlainName(name) && IsPlainName(stored) && !EqualIgnoringAsciiCase(stored, name))
        return false;
    return _text.CompareTextIgnoreCase(stored, name) == 0;
}

long TResourceStrings::IndexOf(std::string_view name) const
{
    for (size_t i = 0; i < _names.size(); ++i)
        if (NameMatches(_names[i], name))
            return static_cast<long>(i);
    return -1;
}

std::string TResourceStrings::GetString(std::string_view name, std::string_view defaultValue) const
{
    std::shared_lock lock(_lock);
    const long i = IndexOf(name);
    return std::string(i < 0 ? defaultValue : _values[i]);
}

void TResourceStrings::SetString(std::string_view name, std::string_view value)
{
    std::unique_lock lock(_lock);
    if (const long i = IndexOf(name); i >= 0) {
        _values[i] = value;
    } else {
        _names.emplace_back(name);
        _values.emplace_back(value);
    }
}

void TResourceStrings::AppendMissing(const TResourceStrings& base)
{
    const std::vector<std::pair<std::string, std::string>> entries = base.Entries();
    std::unique_lock lock(_lock);
    for (const auto& [name, value] : entries)
        if (IndexOf(name) < 0) {
            _names.push_back(name);
            _values.push_back(value);
        }
}

bool TResourceStrings::StringExists(std::string_view name) const
{
    std::shared_lock lock(_lock);
    return IndexOf(name) >= 0;
}

size_t TResourceStrings::Count() const
{
    std::shared_lock lock(_lock);
    return _names.size();
}

namespace {
// A whole file's bytes; nothing when it cannot be opened or read.
std::optional<std::string> ReadFileBytes(const std::string& fileName)
{
    try {
        std::ifstream file(std::filesystem::u8path(fileName), std::ios::binary);
        if (!file)
            return std::nullopt;
        std::string bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>{});
        if (file.bad())
            return std::nullopt;
        return bytes;
    } catch (const std::exception&) {
        // A folder, a locked file or a failed read.
        return std::nullopt;
    }
}
} // namespace

bool TResourceStrings::LoadFromFile(const std::string& fileName)
{
    const std::optional<std::string> bytes = ReadFileBytes(fileName);
    // Nothing was loaded and the table stays.
    return bytes && LoadFromStream(*bytes);
}

TTranslationLoad TResourceStrings::LoadTranslation(const std::string& fileName, const TResourceStrings& builtIn)
{
    TTranslationLoad result;
    const std::optional<std::string> bytes = ReadFileBytes(fileName);
    if (!bytes)
        return result;
    result.Opened = true;
    // Read and sifted apart, so a worker's lookup meanwhile sees the table before or after, never
    // a configuration value of the file.
    TResourceStrings read(_text);
    result.Complete = read.LoadFromStream(*bytes);
    std::vector<std::string> names, values;
    for (size_t i = 0; i < read._names.size(); ++i) {
        bool configuration = false;
        for (const std::string_view key : ConfigurationKeys)
            configuration = configuration || NameMatches(read._names[i], key);
        if (configuration) {
            result.IgnoredKeys.push_back(read._names[i]);
            continue;
        }
        names.push_back(std::move(read._names[i]));
        values.push_back(std::move(read._values[i]));
    }
    read._names = std::move(names);
    read._values = std::move(values);
    read.AppendMissing(builtIn);
    std::unique_lock lock(_lock);
    _names = std::move(read._names);
    _values = std::move(read._values);
    return result;
}

bool TResourceStrings::LoadFromStream(std::string_view bytes)
{
    std::unique_lock lock(_lock);
    _names.clear();
    _values.clear();
    try {
        const std::string text = DecodeLanguageFile(bytes, _text);
        for (const std::string& line : SplitLines<char>(text)) {
            if (Trim(line).empty() || line.front() == '#')
                continue;
            const size_t eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string_view whole(line);
            std::string name(Trim(whole.substr(0, eq)));
            std::string value = ReadValue(whole.substr(eq + 1));
            _names.push_back(std::move(name));
            _values.push_back(std::move(value));
        }
    } catch (const std::exception&) {
        // Only running out of memory gets here; the lists stay of equal length.
        _values.resize(_names.size() < _values.size() ? _names.size() : _values.size());
        _names.resize(_values.size());
        return false;
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> TResourceStrings::Entries() const
{
    std::shared_lock lock(_lock);
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(_names.size());
    for (size_t i = 0; i < _names.size(); ++i)
        entries.emplace_back(_names[i], _values[i]);
    return entries;
}

void TResourceStrings::SaveToFileAsANSI(const std::string& fileName) const
{
    std::string text;
    {
        std::shared_lock lock(_lock);
        for (size_t i = 0; i < _names.size(); ++i) {
            if (const std::string reason = UnwritableReason(_names[i], _values[i]); !reason.empty())
                throw std::invalid_argument("The entry \"" + _names[i] +
                                            "\" cannot be written to a language file: " + reason);
            // A line whose first character is "#" is a comment; a blank in front makes it an entry.
            if (!_names[i].empty() && _names[i].front() == '#')
                text.push_back(' ');
            text.append(_names[i]).append(" = ").append(WrittenValue(_values[i])).append("\r\n");
        }
    }
    std::string bytes = _text.Utf8ToAnsi(text);
    // A character the code page lacks would come back as another one: such a table goes out whole as UTF-8.
    if (_text.AnsiToUtf8(bytes) != text)
        bytes = "\xEF\xBB\xBF" + text;
    else if (StartsWithByteOrderMark(bytes)) // it would be read as one; reading trims the blank
        bytes.insert(bytes.begin(), ' ');
    std::ofstream file(std::filesystem::u8path(fileName), std::ios::binary | std::ios::trunc);
    if (!file)
        throw std::runtime_error("Cannot create the language file " + fileName);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file)
        throw std::runtime_error("Cannot write the language file " + fileName);
}

TResourceStrings& AppStrings()
{
    static TResourceStrings strings;
    return strings;
}
