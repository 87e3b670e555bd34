// A Java .properties file read as java.util.Properties.load(InputStream) reads it,
// so the Updater sees the same settings as the Java programs of the old installation.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A properties file that cannot be opened or read, or one that Java refuses
// (a malformed \uXXXX escape).
class EJavaPropertiesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Keys and values as UTF-8. The bytes are ISO-8859-1; "=", ":" or a blank (space,
// tab, form feed) separates key and value, with blanks around it skipped; lines whose
// first non-blank character is "#" or "!" are comments; an odd number of trailing
// backslashes continues a line on the next, whose leading blanks are dropped; CR, LF
// and CR LF end lines; \uXXXX, \t, \n, \r and \f are escapes, and a backslash before
// any other character stands for that character (so keys may hold separators).
// A lone UTF-16 surrogate from \uXXXX becomes "?", as Java's UTF-8 encoder writes it.
class TJavaProperties {
public:
    struct TEntry {
        std::string Key;
        std::string Value;
    };

    // Parses the bytes of a properties file. Throws EJavaPropertiesError naming the
    // line of a malformed \uXXXX escape, where Java throws IllegalArgumentException.
    static TJavaProperties Parse(std::string_view bytes);
    // Reads and parses the file named by a UTF-8 path. Throws EJavaPropertiesError
    // with the file's name when it cannot be opened or read or is malformed.
    static TJavaProperties Load(const std::string& fileName);

    // Every key with its value in file order; a key given twice appears twice.
    const std::vector<TEntry>& Entries() const { return _entries; }
    // The value of the key's last occurrence (keys compare exactly, as in Java);
    // nullopt when the file does not hold the key.
    std::optional<std::string> Value(std::string_view key) const;

private:
    std::vector<TEntry> _entries;
};
