/*
 * Picks log files out of folder listings by name and write time, finds the data folder in a
 * service's binary path, and reads the last lines of a log. The functions keep no state and open
 * nothing themselves: the listing, the path and the byte source come from the caller. The choosers
 * return bare names, so the caller joins the folder and supplies a TTailSource to ReadLogTail,
 * which splits the last bytes into lines and passes each through ValidUtf8.
 */
#include "ServiceLogs.h"

#include "PlatformText.h"
#include "TextLines.h"

#include <algorithm>
#include <cctype>

namespace {
std::string Lower(std::string_view text)
{
    std::string lower(text);
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// "<prefix><anything>.log", with something between the two.
bool IsDatedLog(const std::string& lowerName, std::string_view prefix)
{
    // The 4 is the length of ".log". Requiring more than prefix plus 4 keeps one dot from serving
    // both ends: "catalina.log" has 12 characters, not more than 9 + 4, so it is refused.
    return lowerName.size() > prefix.size() + 4 && StartsWith(lowerName, prefix) && EndsWith(lowerName, ".log");
}

bool Newer(const TLogFileEntry& a, const TLogFileEntry& b)
{
    return a.Modified != b.Modified ? a.Modified > b.Modified : a.Name > b.Name;
}
} // namespace

std::vector<TChosenLog> ChooseWebServiceLogs(const std::vector<TLogFileEntry>& listing, std::string_view serviceName)
{
    const std::string service = Lower(serviceName);
    // The prefixes are in lower case because the names are lowered before the comparison, and
    // their order here is the order of the result.
    const std::pair<TLogKind, std::string> prefixes[] = {{lkProcrun, "commons-daemon."},
                                                         {lkStderr, service + "-stderr."},
                                                         {lkStdout, service + "-stdout."},
                                                         {lkCatalina, "catalina."}};
    std::vector<TChosenLog> chosen;
    for (const auto& [kind, prefix] : prefixes) {
        const TLogFileEntry* newest = nullptr;
        for (const TLogFileEntry& entry : listing)
            if (IsDatedLog(Lower(entry.Name), prefix) && (!newest || Newer(entry, *newest)))
                newest = &entry;
        if (newest)
            chosen.push_back({kind, newest->Name});
    }
    return chosen;
}

std::optional<std::string> ChooseNewestLog(const std::vector<TLogFileEntry>& listing)
{
    const TLogFileEntry* newest = nullptr;
    for (const TLogFileEntry& entry : listing)
        if (!newest || Newer(entry, *newest))
            newest = &entry;
    if (!newest)
        return std::nullopt;
    return newest->Name;
}

std::optional<std::string> PostgresDataFolderOf(std::string_view binaryPath)
{
    size_t at = 0;
    for (;;) {
        at = binaryPath.find("-D", at);
        if (at == std::string_view::npos)
            return std::nullopt;
        // A switch starts the path or follows a blank; "-D" inside a folder name is not one.
        if (at == 0 || binaryPath[at - 1] == ' ' || binaryPath[at - 1] == '\t')
            break;
        at += 2;
    }
    size_t pos = at + 2;
    while (pos < binaryPath.size() && (binaryPath[pos] == ' ' || binaryPath[pos] == '\t'))
        ++pos;
    if (pos >= binaryPath.size())
        return std::nullopt;
    std::string folder;
    if (binaryPath[pos] == '"') {
        const size_t end = binaryPath.find('"', pos + 1);
        // Without a closing quote the rest of the path is taken. Otherwise the count leaves out
        // both quotes: in -D "C:\Data" they stand at 3 and 11, so 11 - 3 - 1 = 7 characters are
        // copied.
        folder = std::string(binaryPath.substr(pos + 1, end == std::string_view::npos ? end : end - pos - 1));
    } else {
        const size_t end = binaryPath.find_first_of(" \t", pos);
        folder = std::string(binaryPath.substr(pos, end == std::string_view::npos ? end : end - pos));
    }
    if (folder.empty())
        return std::nullopt;
    return folder;
}

std::string ValidUtf8(std::string_view bytes)
{
    std::string out;
    // Only a first guess: U+FFFD takes three bytes, so replaced bytes can make the result longer
    // than the input.
    out.reserve(bytes.size());
    size_t pos = 0;
    while (pos < bytes.size())
        AppendUtf8(out, NextUtf8(bytes, pos));
    return out;
}

TLogTail ReadLogTail(TTailSource& file, size_t maxLines, size_t maxBytes)
{
    TLogTail tail;
    const std::optional<uint64_t> size = file.Size(tail.Error);
    if (!size)
        return tail;
    const uint64_t count = std::min<uint64_t>(*size, maxBytes);
    const uint64_t offset = *size - count;
    // One byte more in front tells whether the first line read is whole: it is when that byte ends a line.
    const uint64_t start = offset > 0 ? offset - 1 : 0;
    // With a size of 100 and maxBytes of 10, offset is 90 and start is 89, so 11 bytes are read. A
    // count of 0 skips the read.
    std::string bytes;
    if (count > 0 && !file.ReadAt(start, static_cast<size_t>(*size - start), bytes, tail.Error))
        return tail;
    std::vector<std::string> lines = SplitLines(std::string_view(bytes));
    tail.Cut = offset > 0;
    // When the extra byte ends a line the first piece is empty, otherwise it is the rest of a cut
    // line; both are dropped. A lone piece loses just the extra byte.
    if (offset > 0) {
        if (lines.size() > 1)
            lines.erase(lines.begin());
        else if (!lines.empty())
            lines.front().erase(0, 1);
    }
    if (lines.size() > maxLines) {
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(maxLines));
        tail.Cut = true;
    }
    // Cleaned after the split, since a read may begin in the middle of a character.
    for (std::string& line : lines)
        tail.Lines.push_back(ValidUtf8(line));
    return tail;
}
