// The texts by which the Server Manager records its own settings: its
// autostart entry in the machine's Run list and the names of language files.
#pragma once

#include "PlatformText.h"

#include <string>
#include <string_view>
#include <vector>

// The Run entry that starts the program hidden in the tray: "\"<programPath>\" /background".
std::string ManagerAutostartEntry(const std::string& programPath);

// Whether a stored Run entry is this program's own, ignoring letter case as the user's locale does.
bool IsManagerAutostartEntry(std::string_view stored, const std::string& programPath, const TPlatformText& text);

// A language file's display name: the trimmed text after the first "=" of the last line that
// starts with "language_name" (exact case) and holds an "="; notAvailable when there is none.
std::string LanguageNameOf(const std::vector<std::string>& lines, std::string_view notAvailable);

// The settings dialog's language list: file paths, where an empty path is the built-in language.
struct TLanguageList {
    std::vector<std::string> Paths;
    // The entry in effect, which the list opens on.
    size_t Selected = 0;
};

// The list over the language files found (in their order) and the stored choice. Without
// `defaultFile` (lang\manager.lng) among them the built-in language comes first: it is what no
// choice means, and the way back to it. The stored file is in effect when it exists (added at the
// end when it lies elsewhere); otherwise the default file, which confirming the dialog loads, or
// else the built-in language. The list opens on the language in effect.
TLanguageList MakeLanguageList(const std::vector<std::string>& files, const std::string& stored,
                               bool storedExists, const std::string& defaultFile, const TPlatformText& text);
