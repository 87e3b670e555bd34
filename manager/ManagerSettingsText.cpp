/*
 * Builds and recognises the manager's autostart command, and turns language files into display
 * names and a selectable list. It works on text alone: callers supply the lines read, whether the
 * stored file exists and the rule for comparing text. Run entries and paths match regardless of
 * letter case.
 */
#include "ManagerSettingsText.h"

std::string ManagerAutostartEntry(const std::string& programPath)
{
    // The quotes keep a path with spaces together, so that /background stays a separate argument.
    return "\"" + programPath + "\" /background";
}

bool IsManagerAutostartEntry(std::string_view stored, const std::string& programPath, const TPlatformText& text)
{
    return text.CompareTextIgnoreCase(stored, ManagerAutostartEntry(programPath)) == 0;
}

std::string LanguageNameOf(const std::vector<std::string>& lines, std::string_view notAvailable)
{
    std::string name(notAvailable);
    // There is no early exit, because a later match replaces an earlier one; a match with only
    // blanks after the "=" gives an empty name, not notAvailable.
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

TLanguageList MakeLanguageList(const std::vector<std::string>& files, const std::string& stored,
                               bool storedExists, const std::string& defaultFile, const TPlatformText& text)
{
    TLanguageList list{files, 0};
    const auto indexOf = [&](const std::string& path) {
        for (size_t i = 0; i < list.Paths.size(); ++i)
            if (text.CompareTextIgnoreCase(list.Paths[i], path) == 0)
                return static_cast<long>(i);
        return -1L;
    };
    // Without the default file, the built-in language is what no choice means, and a way back to it.
    if (indexOf(defaultFile) < 0)
        list.Paths.insert(list.Paths.begin(), std::string());
    if (storedExists && !stored.empty() && indexOf(stored) < 0)
        list.Paths.push_back(stored);
    // Looked up only now, since the insertion at the front shifts every index: files {a, b}
    // without the default and an existing stored c give {"", a, b, c} and Selected 3.
    const long selected = storedExists && !stored.empty() ? indexOf(stored) : indexOf(defaultFile);
    list.Selected = selected < 0 ? 0 : static_cast<size_t>(selected);
    return list;
}
