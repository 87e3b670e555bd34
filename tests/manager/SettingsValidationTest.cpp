/*
 * Checks the rules for the settings dialog's typed values. The first test covers the number reader
 * on its own. The second starts each row from a valid set, spoils one or more values, and compares
 * the single failure that ValidateSettingsValues reports: page, field, text key, default text and
 * number. Since only one failure comes back, the rows with several faults also pin the order of
 * the checks.
 */
#include "SettingsValidation.h"

#include <gtest/gtest.h>

namespace {
TEST(SettingsValidationTest, IntegersArePlainDecimalDigitsWithin32Bits)
{
    // Leading zeros are accepted and do not mean octal, so "08080" is 8080. The largest value is
    // 2147483647, and one more gives no value rather than a wrapped or clamped one. Signs, blanks,
    // hex prefixes, decimal points and non-ASCII bytes are refused instead of skipped, and so is
    // an empty text.
    const struct {
        const char* Text;
        std::optional<int32_t> Value;
    } rows[] = {
        {"8080", 8080},
        {"08080", 8080},
        {"0", 0},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"", std::nullopt},
        {" 8080", std::nullopt},
        {"8080 ", std::nullopt},
        {"+8080", std::nullopt},
        {"-1", std::nullopt},
        {"$1F90", std::nullopt},
        {"0x1F90", std::nullopt},
        {"80.0", std::nullopt},
        {"\xD9\xA1", std::nullopt},
    };
    // The quotes make an empty text or a stray blank visible in the failure output.
    for (const auto& r : rows)
        EXPECT_EQ(ReadSettingsInteger(r.Text), r.Value) << '"' << r.Text << '"';
}

// The baseline each row changes. Fields not set here, such as the readiness limit, the Java
// bitness, the memory size and the language flags, keep the defaults of TSettingsValues, and the
// "all valid" row depends on those defaults passing too.
TSettingsValues Valid()
{
    TSettingsValues v;
    v.HttpPort = "8080";
    v.HttpsEnabled = true;
    v.HttpsPort = "8443";
    v.JavaMaxMem = "256";
    v.CheckInterval = "5";
    return v;
}

TEST(SettingsValidationTest, ChecksInOrderWithPageFieldAndMessage)
{
    struct Expected {
        int Page;
        TSettingsField Field;
        std::string Key;
        std::string Text;
        // The number that belongs in the text's %d. The text is compared with its placeholder
        // still in it, so the validator must return both separately; messages without a number
        // must leave this at 0.
        int64_t Argument = 0;
    };
    const Expected httpPort{0, sfHttpPort, "res_error_web_server_port_error",
                            "Web server port must be an integer between 1 and 65536"};
    const Expected httpsPort{0, sfHttpsPort, "res_error_https_port_error",
                             "Secure HTTP port must be an integer between 1 and 65536"};
    // A clash is reported on the HTTPS field, although either port could be changed to resolve it.
    const Expected equalPorts{0, sfHttpsPort, "res_error_equal_port", "HTTP and Secure HTTP ports must be different"};
    const Expected heap{2, sfJavaMaxMem, "res_error_java_mem_error",
                        "Java Virtual Machine maximum size must be a non-negative number over 64 MB"};
    // 1400 is the largest heap accepted for jb32. The row with 1401 also has 8192 MB of memory, so
    // only the bitness can make it fail.
    const Expected heap32Bit{
        2, sfJavaMaxMem, "res_error_java_mem_32bit",
        "Java Virtual Machine maximum size is too large: a 32-bit Java runtime can use at most %d MB", 1400};
    // The argument is the machine's memory from the input, not the heap size that was typed.
    const Expected heapMemory{2, sfJavaMaxMem, "res_error_java_mem_physical",
                              "Java Virtual Machine maximum size is too large: this machine has %d MB of memory", 8192};
    const Expected interval{3, sfCheckInterval, "res_error_check_interval_error",
                            "Service check interval must be an positive number"};
    // The limit comes from counting milliseconds in 32 signed bits: 2147483 s is 2147483000 ms and
    // fits below 2147483647, while 2147484 s is 2147484000 ms and does not. Digits too long for 32
    // bits, such as 99999999999, must get this message as well, not the one for a malformed
    // number.
    const Expected intervalLimit{3, sfCheckInterval, "res_error_check_interval_limit",
                                 "Service check interval can be at most 2147483 seconds (about 24 days)"};
    const Expected ready{3, sfReadyTimeout, "res_error_ready_timeout_error", "Readiness time limit must be a positive number"};
    const Expected readyLimit{3, sfReadyTimeout, "res_error_ready_timeout_limit",
                              "Readiness time limit can be at most 2147483 seconds (about 24 days)"};
    const Expected language{3, sfManagerLanguage, "res_manager_lang_error", "Must select a language for the manager"};
    struct Row {
        const char* What;
        // A plain function pointer, so the lambdas in the table cannot capture anything; they work
        // only on the values passed in.
        void (*Change)(TSettingsValues&);
        std::optional<Expected> Failure;
    };
    // The rows with several faults show the order: HTTP port before everything else, heap after
    // the ports, interval before readiness limit, readiness limit before language. Ports are
    // compared as numbers, so "08080" clashes with "8080", and only while HTTPS is enabled. A heap
    // of 100000 passes when bitness and memory are unknown, because there is then no upper limit
    // to hold it against. The language is demanded only if its panel is visible and its list has
    // entries.
    const Row rows[] = {
        {"all valid", [](TSettingsValues&) {}, std::nullopt},
        {"HTTP 65535", [](TSettingsValues& v) { v.HttpPort = "65535"; }, std::nullopt},
        {"HTTP 65536", [](TSettingsValues& v) { v.HttpPort = "65536"; }, httpPort},
        {"HTTP 0", [](TSettingsValues& v) { v.HttpPort = "0"; }, httpPort},
        {"HTTP not a number", [](TSettingsValues& v) { v.HttpPort = "80a"; }, httpPort},
        {"HTTP first of several faults",
         [](TSettingsValues& v) { v.HttpPort = v.HttpsPort = v.JavaMaxMem = v.CheckInterval = ""; }, httpPort},
        {"HTTPS 65536", [](TSettingsValues& v) { v.HttpsPort = "65536"; }, httpsPort},
        {"HTTPS 0", [](TSettingsValues& v) { v.HttpsPort = "0"; }, httpsPort},
        {"HTTPS off: its field is not checked", [](TSettingsValues& v) { v.HttpsEnabled = false, v.HttpsPort = "x"; },
         std::nullopt},
        {"equal ports", [](TSettingsValues& v) { v.HttpsPort = "8080"; }, equalPorts},
        {"equal ports written differently", [](TSettingsValues& v) { v.HttpsPort = "08080"; }, equalPorts},
        {"equal ports with HTTPS off", [](TSettingsValues& v) { v.HttpsEnabled = false, v.HttpsPort = "8080"; },
         std::nullopt},
        {"heap 64", [](TSettingsValues& v) { v.JavaMaxMem = "64"; }, std::nullopt},
        {"heap 63", [](TSettingsValues& v) { v.JavaMaxMem = "63"; }, heap},
        {"heap a 32-bit runtime cannot reserve",
         [](TSettingsValues& v) { v.JavaMaxMem = "1401", v.JvmBitness = jb32, v.PhysicalMemoryMB = 8192; }, heap32Bit},
        {"heap above the machine's memory",
         [](TSettingsValues& v) { v.JavaMaxMem = "100000", v.JvmBitness = jb64, v.PhysicalMemoryMB = 8192; },
         heapMemory},
        {"heap of unknown bitness and memory", [](TSettingsValues& v) { v.JavaMaxMem = "100000"; }, std::nullopt},
        {"heap beyond the limits comes after the ports",
         [](TSettingsValues& v) { v.HttpPort = "0", v.JavaMaxMem = "100000", v.PhysicalMemoryMB = 8192; }, httpPort},
        {"interval 1", [](TSettingsValues& v) { v.CheckInterval = "1"; }, std::nullopt},
        {"interval 0", [](TSettingsValues& v) { v.CheckInterval = "0"; }, interval},
        {"longest interval", [](TSettingsValues& v) { v.CheckInterval = "2147483"; }, std::nullopt},
        {"interval whose milliseconds overflow", [](TSettingsValues& v) { v.CheckInterval = "2147484"; },
         intervalLimit},
        {"interval beyond 32 bits", [](TSettingsValues& v) { v.CheckInterval = "99999999999"; }, intervalLimit},
        {"interval of zeros", [](TSettingsValues& v) { v.CheckInterval = "000"; }, interval},
        {"interval with a sign", [](TSettingsValues& v) { v.CheckInterval = "+5"; }, interval},
        {"readiness limit 1", [](TSettingsValues& v) { v.ReadyTimeout = "1"; }, std::nullopt},
        {"longest readiness limit", [](TSettingsValues& v) { v.ReadyTimeout = "2147483"; }, std::nullopt},
        {"readiness limit 0", [](TSettingsValues& v) { v.ReadyTimeout = "0"; }, ready},
        {"readiness limit empty", [](TSettingsValues& v) { v.ReadyTimeout = ""; }, ready},
        {"readiness limit with blanks", [](TSettingsValues& v) { v.ReadyTimeout = " 60"; }, ready},
        {"readiness limit negative", [](TSettingsValues& v) { v.ReadyTimeout = "-1"; }, ready},
        {"readiness limit whose milliseconds overflow", [](TSettingsValues& v) { v.ReadyTimeout = "2147484"; },
         readyLimit},
        {"bad interval is named before a bad readiness limit",
         [](TSettingsValues& v) { v.CheckInterval = "0", v.ReadyTimeout = "0"; }, interval},
        {"bad readiness limit is named before a missing language",
         [](TSettingsValues& v) { v.ReadyTimeout = "x", v.LanguagePanelVisible = true, v.LanguageListEmpty = false; },
         ready},
        {"language panel shown, nothing chosen",
         [](TSettingsValues& v) { v.LanguagePanelVisible = true, v.LanguageListEmpty = false; }, language},
        {"language panel hidden", [](TSettingsValues& v) { v.LanguageListEmpty = false; }, std::nullopt},
        {"language list empty", [](TSettingsValues& v) { v.LanguagePanelVisible = true; }, std::nullopt},
    };
    for (const Row& r : rows) {
        // A fresh copy for each row, so one row's change cannot leak into the next.
        TSettingsValues values = Valid();
        r.Change(values);
        const std::optional<TValidationFailure> failure = ValidateSettingsValues(values);
        // ASSERT ends the test on a mismatch, which protects the dereferences of both optionals
        // below. After it, an empty failure means that the row expected none.
        ASSERT_EQ(failure.has_value(), r.Failure.has_value()) << r.What;
        if (!failure)
            continue;
        EXPECT_EQ(failure->Page, r.Failure->Page) << r.What;
        EXPECT_EQ(failure->Field, r.Failure->Field) << r.What;
        EXPECT_EQ(failure->TextKey, r.Failure->Key) << r.What;
        EXPECT_EQ(failure->DefaultText, r.Failure->Text) << r.What;
        EXPECT_EQ(failure->Argument, r.Failure->Argument) << r.What;
    }
}
} // namespace
