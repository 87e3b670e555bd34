/*
 * Turns the texts typed into the settings dialog into one verdict: the first failed check, or
 * nothing. ValidateSettingsValues goes through the pages in order (0, 2, 3) and returns at the
 * first failure, so a later check may rely on what an earlier one proved. ReadSettingsInteger
 * decides what counts as a number for the range checks. No state is kept between calls.
 */
#include "SettingsValidation.h"

#include <algorithm>
#include <charconv>

std::optional<int32_t> ReadSettingsInteger(std::string_view text)
{
    // std::from_chars alone would accept a leading minus and stop quietly at the first other
    // character. The empty test is needed because all_of is true for an empty text.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone can still overflow: "2147483648" is out of range and gives no value, while
    // "007" reads as 7.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<TValidationFailure> ValidateSettingsValues(const TSettingsValues& values)
{
    // An unreadable text counts as out of range, so success also proves that ReadSettingsInteger
    // has a value for that text. The unchecked dereferences below depend on this.
    const auto inRange = [](const std::string& text, int32_t low, int32_t high) {
        const std::optional<int32_t> n = ReadSettingsInteger(text);
        return n && *n >= low && *n <= high;
    };
    if (!inRange(values.HttpPort, 1, 65535))
        return TValidationFailure{0, sfHttpPort, "res_error_web_server_port_error",
                                  "Web server port must be an integer between 1 and 65536"};
    // With HTTPS off its port field is not looked at, so a blank text there refuses nothing.
    if (values.HttpsEnabled) {
        if (!inRange(values.HttpsPort, 1, 65535))
            return TValidationFailure{0, sfHttpsPort, "res_error_https_port_error",
                                      "Secure HTTP port must be an integer between 1 and 65536"};
        // Compared as numbers, since "0443" and "443" are the same port but different texts.
        if (*ReadSettingsInteger(values.HttpPort) == *ReadSettingsInteger(values.HttpsPort))
            return TValidationFailure{0, sfHttpsPort, "res_error_equal_port",
                                      "HTTP and Secure HTTP ports must be different"};
    }
    if (!inRange(values.JavaMaxMem, 64, INT32_MAX))
        return TValidationFailure{2, sfJavaMaxMem, "res_error_java_mem_error",
                                  "Java Virtual Machine maximum size must be a non-negative number over 64 MB"};
    // Must follow the 64 MB check, which guarantees the value dereferenced here. The refusal's
    // limit travels along as the message's argument.
    if (const auto refusal =
            MaxHeapRefusal(*ReadSettingsInteger(values.JavaMaxMem), values.JvmBitness, values.PhysicalMemoryMB))
        return TValidationFailure{2, sfJavaMaxMem, refusal->TextKey, refusal->DefaultText, refusal->Limit};
    // A whole number too large for the interval gets the limit named, not a hint at the format.
    const auto positive = [](const std::string& text) {
        // Does not convert, so "99999999999" passes here and fails at the limit instead; "", "-5"
        // and "000" fail here.
        return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
               text.find_first_not_of('0') != std::string::npos;
    };
    const std::string& interval = values.CheckInterval;
    if (!positive(interval))
        return TValidationFailure{3, sfCheckInterval, "res_error_check_interval_error",
                                  "Service check interval must be an positive number"};
    // The interval is kept in milliseconds in 32 bits, so longer ones would wrap around.
    if (!inRange(interval, 1, MaxCheckIntervalSeconds))
        return TValidationFailure{3, sfCheckInterval, "res_error_check_interval_limit",
                                  "Service check interval can be at most 2147483 seconds (about 24 days)"};
    // The readiness limit is kept in milliseconds like the interval.
    if (!positive(values.ReadyTimeout))
        return TValidationFailure{3, sfReadyTimeout, "res_error_ready_timeout_error",
                                  "Readiness time limit must be a positive number"};
    // 2147483 seconds make 2147483000 ms, which fits; 2147484 seconds would exceed 2147483647.
    if (!inRange(values.ReadyTimeout, 1, MaxCheckIntervalSeconds))
        return TValidationFailure{3, sfReadyTimeout, "res_error_ready_timeout_limit",
                                  "Readiness time limit can be at most 2147483 seconds (about 24 days)"};
    // A choice is demanded only when the panel is visible and its list has something to choose.
    if (values.LanguagePanelVisible && !values.LanguageListEmpty && !values.LanguageSelected)
        return TValidationFailure{3, sfManagerLanguage, "res_manager_lang_error",
                                  "Must select a language for the manager"};
    return std::nullopt;
}
