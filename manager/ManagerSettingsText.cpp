#include "ManagerSettingsText.h"

std::string ManagerAutostartEntry(const std::string& programPath)
{
    return "\"" + programPath + "\" /background";
}

bool IsManagerAutostartEntry(std::string_view stored, const std::string& programPath, const TPlatformText& text)
{
    return text.CompareTextIgnoreCase(stored, ManagerAutostartEntry(programPath)) == 0;
}

std::string LanguageNameOf(const std::vector<std::string>& lines, std::string_view notAvailable)
{
    std::string name(notAvailable);
    for (const std::string& line : lines) {
        const size_t equals = line.find('=');
        if (line.rfind("language_name", 0) != 0 || equals == std::string::npos)
            continue;
        // Codes up to 32 are blanks, as the language file's reader trims them.
        std::string_view value = std::string_view(line).substr(equals + 1);
        while (!value.empty() && static_cast<unsigned char>(value.front()) <= 32)
            value.remove_prefix(1);
        while (!value.empty() && static_cast<unsigned char>(value.back()) <= 32)
            value.remove_suffix(1);
        name = std::string(value);
    }
    return name;
}
