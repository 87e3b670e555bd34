// The settings dialog's checks before a save, in their order, over the texts as typed.
#pragma once

#include "JavaHeapLimit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The whole number a settings field holds: ASCII decimal digits only (no sign, blanks or other
// bases), within 32 bits. Only such text reaches server.xml and the registry.
std::optional<int32_t> ReadSettingsInteger(std::string_view text);

// The longest check interval whose milliseconds fit 32 bits; its message names this figure.
constexpr int32_t MaxCheckIntervalSeconds = INT32_MAX / 1000;

// The dialog's fields as they stand when OK is pressed.
struct TSettingsValues {
    std::string HttpPort;
    bool HttpsEnabled = false;
    std::string HttpsPort;
    std::string JavaMaxMem;
    // What limits the heap: the bitness of the runtime's jvm.dll and the machine's memory (unknown when empty).
    TJvmBitness JvmBitness = jbUnknown;
    std::optional<int64_t> PhysicalMemoryMB;
    std::string CheckInterval;
    // Seconds a started service has to answer on its ports.
    std::string ReadyTimeout = "60";
    bool LanguagePanelVisible = false;
    bool LanguageListEmpty = true;
    bool LanguageSelected = false;
};

enum TSettingsField { sfHttpPort, sfHttpsPort, sfJavaMaxMem, sfCheckInterval, sfManagerLanguage, sfReadyTimeout };

// The first failed check: the page to switch to, the field to focus and the message.
struct TValidationFailure {
    int Page;
    TSettingsField Field;
    const char* TextKey;
    const char* DefaultText;
    // The number that the text's %d stands for, where it has one.
    int64_t Argument = 0;
};

// Empty when every check passes; else the first failure in the dialog's order.
std::optional<TValidationFailure> ValidateSettingsValues(const TSettingsValues& values);
