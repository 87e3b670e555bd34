/*
 * Fills the %s, %d and %.3f places of a text with typed arguments in order, and leaves a place
 * without a fitting argument as written instead of failing.
 */
#include "FormatText.h"

#include <cstdio>

namespace {
// The conversions a text may hold, each with the argument type that fills it.
struct TConversion {
    std::string_view Spec;
    // The position of the matching type in the TFormatArg variant, so this table and the variant's
    // order of types must change together.
    size_t ArgIndex;
};
constexpr TConversion Conversions[] = {{"%s", 0}, {"%d", 1}, {"%.3f", 2}};

std::string Fill(const TFormatArg& arg, std::string_view decimalSeparator)
{
    if (const auto* s = std::get_if<std::string>(&arg))
        return *s;
    if (const auto* d = std::get_if<int32_t>(&arg))
        return std::to_string(*d);
    // The program never sets a C locale, so the C library writes a point, which is then replaced.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", std::get<double>(arg));
    std::string text = buffer;
    if (const size_t point = text.find('.'); point != std::string::npos)
        text.replace(point, 1, decimalSeparator);
    return text;
}
} // namespace

std::string FormatText(std::string_view fmt, std::initializer_list<TFormatArg> args, std::string_view decimalSeparator)
{
    std::string out;
    out.reserve(fmt.size());
    auto next = args.begin();
    size_t pos = 0;
    while (pos < fmt.size()) {
        const size_t percent = fmt.find('%', pos);
        // Without another percent sign the length is huge, and substr cuts it to the rest of the
        // text.
        out.append(fmt.substr(pos, percent - pos));
        if (percent == std::string_view::npos)
            break;
        pos = percent;
        const std::string_view rest = fmt.substr(pos);
        if (rest.substr(0, 2) == "%%") {
            out.push_back('%');
            pos += 2;
            continue;
        }
        const TConversion* conversion = nullptr;
        for (const TConversion& c : Conversions)
            if (rest.substr(0, c.Spec.size()) == c.Spec)
                conversion = &c;
        // A percent sign that starts no known conversion is kept as text: "50% done" comes out
        // unchanged.
        if (!conversion) {
            out.push_back('%');
            ++pos;
            continue;
        }
        // An argument of the wrong type is used up although its place stays as written, so later
        // places keep their own arguments: "%s %d" with the integers 5 and 7 gives "%s 7".
        if (next != args.end() && next->index() == conversion->ArgIndex)
            out.append(Fill(*next, decimalSeparator));
        else
            out.append(conversion->Spec);
        if (next != args.end())
            ++next;
        pos += conversion->Spec.size();
    }
    return out;
}
