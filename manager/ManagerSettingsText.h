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
