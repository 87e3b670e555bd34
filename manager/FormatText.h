// Fills the "%s", "%d" and "%.3f" of a text from the string table. Such texts
// come from language files, so a conversion that does not fit its argument is
// never trusted: each conversion takes the next argument in turn, and one whose
// argument is missing or of another type is left as written (a mismatched
// argument is still used up, so the later conversions keep their arguments).
// "%%" gives "%"; any other "%" is ordinary text. Extra arguments are ignored.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

// An argument: text for "%s", a whole number for "%d", a real for "%.3f" (written with decimalSeparator).
using TFormatArg = std::variant<std::string, int32_t, double>;

// `fmt` with its conversions filled from `args` as described above. Never fails.
std::string FormatText(std::string_view fmt, std::initializer_list<TFormatArg> args,
                       std::string_view decimalSeparator = ".");
