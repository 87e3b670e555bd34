// Splitting text into lines the way a string list loads it: lines end at CR,
// LF or CR LF; a break at the very end does not start another line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

template <typename Char>
std::vector<std::basic_string<Char>> SplitLines(std::basic_string_view<Char> text)
{
    std::vector<std::basic_string<Char>> lines;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const Char c = text[i];
        if (c == Char('\r') || c == Char('\n')) {
            lines.emplace_back(text.substr(start, i - start));
            ++i;
            if (c == Char('\r') && i < text.size() && text[i] == Char('\n'))
                ++i;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}
