/*
 * Answers the same text questions through Win32, with the system's ANSI code page and the user's
 * locale. Conversions and comparison alike go through UTF-16 strings.
 */
#include "PlatformText.h"
#include "WinText.h"

namespace {
class TWinPlatformText : public TPlatformText {
public:
    std::string AnsiToUtf8(std::string_view ansi) const override
    {
        return WideToUtf8(MultiByteToWide(ansi, CP_ACP));
    }
    std::string Utf8ToAnsi(std::string_view utf8) const override
    {
        return WideToMultiByte(Utf8ToWide(utf8), CP_ACP);
    }
    int CompareTextIgnoreCase(std::string_view a, std::string_view b) const override
    {
        const std::wstring x = Utf8ToWide(a), y = Utf8ToWide(b);
        const int r = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, x.c_str(),
                                     static_cast<int>(x.size()), y.c_str(), static_cast<int>(y.size()));
        // CompareStringW numbers its results 1, 2 and 3, so they are mapped to the signs the
        // interface promises.
        return r == CSTR_LESS_THAN ? -1 : r == CSTR_GREATER_THAN ? 1 : 0;
    }
};
} // namespace

const TPlatformText& SystemText()
{
    static const TWinPlatformText text;
    return text;
}
