// The Server Manager's string table: named texts read from language files,
// looked up with a built-in default. Names match case-insensitively with the
// user's locale; the first entry of a name wins. Texts are UTF-8.
// Thread safety: lookups take a shared lock and Clear, SetString and the
// loads an exclusive one, so a worker's GetString never sees a half-loaded table.
#pragma once

#include "PlatformText.h"

#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The keys whose values configure the program instead of saying something: the registry paths of
// its own values, the start page's address template, the backup script, the debug log's name and
// its configuration file. A language file in lang\ may be writable by users who are no
// administrators, and this program runs elevated: these come from the built-in language alone.
inline constexpr std::string_view ConfigurationKeys[] = {
    "res_manager_refresh_regkey", "res_manager_language_regkey", "setting_start_page_template",
    "backup_script_path",         "res_log_name",                "res_log_file_path",
};

class TResourceStrings;

// What loading a translation did.
struct TTranslationLoad {
    // False when the file could not be opened; the table was left as it was.
    bool Opened = false;
    // False when reading broke off; the texts read before that were taken.
    bool Complete = false;
    // The names of the file's entries that named configuration keys, as the file wrote them; their
    // values were not taken.
    std::vector<std::string> IgnoredKeys;
};

class TResourceStrings {
public:
    // An empty table; `text` gives the ANSI code page and the name comparison and must outlive it.
    explicit TResourceStrings(const TPlatformText& text = SystemText());
    TResourceStrings(const TResourceStrings&) = delete;
    TResourceStrings& operator=(const TResourceStrings&) = delete;

    // Empties the table.
    void Clear();
    // The value of the first entry named `name` (an empty value included); `defaultValue` when none. Never fails.
    std::string GetString(std::string_view name, std::string_view defaultValue) const;
    // Replaces the value of the first entry named `name`, or appends the pair when there is none.
    void SetString(std::string_view name, std::string_view value);
    // Whether some entry is named `name`.
    bool StringExists(std::string_view name) const;
    // The number of entries, repeated names included.
    size_t Count() const;
    // Loads a language file (UTF-8 path); false when it cannot be opened (table unchanged) or read.
    bool LoadFromFile(const std::string& fileName);
    // Replaces the table with the entries of a language file's bytes (the stream's rest);
    // false when reading fails, leaving the entries read before the failure.
    bool LoadFromStream(std::string_view bytes);
    // Appends, in their order, the entries of `base` whose names this table lacks, so a language
    // file that leaves texts out shows `base`'s texts for those only. `base` must be another table.
    void AppendMissing(const TResourceStrings& base);
    // Replaces the table, in one step (no lookup sees a part of it), with a language file (UTF-8 path)
    // over `builtIn`: the file's entries except those named like a configuration key, then the
    // entries of `builtIn` whose names they lack, so every configuration key and every text the file
    // leaves out is `builtIn`'s. A file that cannot be opened leaves the table alone. `builtIn` must
    // be another table.
    TTranslationLoad LoadTranslation(const std::string& fileName, const TResourceStrings& builtIn);
    // Every entry, in table order.
    std::vector<std::pair<std::string, std::string>> Entries() const;
    // Writes every entry as "name = value" CR LF, a value's LF CR as "\n", so that loading the file
    // gives the same entries again: a name that begins with "#" gets a blank in front (else it reads
    // as a comment), and so does a first line whose bytes would read as a byte-order mark. The text
    // is in the ANSI code page; when the code page cannot carry every character, it is UTF-8 with
    // its byte-order mark instead, so nothing is lost. Throws std::invalid_argument, before the file
    // is touched, for an entry that no language file can hold (a name with "=", a line break or
    // blanks at its ends; a value with blanks at its ends, a line break other than LF CR or the two
    // characters "\n"; a NUL or malformed UTF-8 in either), and std::runtime_error when the file
    // cannot be created or written.
    void SaveToFileAsANSI(const std::string& fileName) const;

private:
    const TPlatformText& _text;
    mutable std::shared_mutex _lock;
    std::vector<std::string> _names;
    std::vector<std::string> _values;

    // Index of the first entry named `name`, or -1; the caller holds the lock.
    long IndexOf(std::string_view name) const;
    // Whether a lookup of `name` finds an entry named `stored`.
    bool NameMatches(std::string_view stored, std::string_view name) const;
};

// The program's one table, empty until the built-in language is loaded.
TResourceStrings& AppStrings();
