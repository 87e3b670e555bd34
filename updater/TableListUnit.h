// The lists of tables that the dump conversion carries over, one group per
// edition, read from the program's TABLES resource.
#pragma once

#include "InstallationFactsUnit.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A malformed TABLES text, or one that names a group twice.
class ETableListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Table names in resource order; lookups ignore letter case as the user's locale does.
class TTableList {
public:
    TTableList() = default;
    explicit TTableList(std::vector<std::string> names) : _names(std::move(names)) {}
    bool Contains(std::string_view name) const;
    const std::vector<std::string>& Names() const { return _names; }
    // The names joined by commas.
    std::string CommaText() const;

private:
    std::vector<std::string> _names;
};

// The group that the custom option names, letter case ignored (ASCII letters are
// folded; the group names are ASCII), else the default group of the bp switch.
// Logs "command line custom parameter - %s" and "Hashmap key - %s" (the key in
// lower case). Throws ETableListError for a malformed resource, a group named
// twice (letter case ignored) or a missing default group.
TTableList LoadTableList(std::string_view tablesXml, const TCommandLine& cmd);
