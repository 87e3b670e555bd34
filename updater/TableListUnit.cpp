/*
 * Reads the TABLES XML into named groups of table names and returns the group for this run.
 * LoadTableList takes in the whole text before it chooses, so a group listed twice is refused even
 * when another one is wanted. The resulting TTableList keeps the order of the XML and is searched
 * from the front.
 */
#include "TableListUnit.h"

#include "LoggerUnit.h"
#include "PlatformText.h"

#include <pugixml.hpp>

#include <map>

bool TTableList::Contains(std::string_view name) const
{
    for (const std::string& entry : _names)
        if (SystemText().CompareTextIgnoreCase(entry, name) == 0)
            return true;
    return false;
}

std::string TTableList::CommaText() const
{
    std::string text;
    for (const std::string& name : _names) {
        if (!text.empty())
            text += ',';
        text += name;
    }
    return text;
}

namespace {
// Group names are ASCII, so folding ASCII letters is all their comparison needs.
std::string AsciiLower(std::string text)
{
    // Bytes outside A to Z, those of UTF-8 sequences included, stay as they are, whatever the
    // locale.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}
} // namespace

TTableList LoadTableList(std::string_view tablesXml, const TCommandLine& cmd)
{
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(tablesXml.data(), tablesXml.size());
    if (!parsed)
        throw ETableListError(std::string("TABLES: ") + parsed.description());
    // Keyed by the lower-case name: "/custom MetroCollege" picks the group "metrocollege".
    std::map<std::string, std::vector<std::string>> groups;
    // Element names are not checked: each element under the root counts as a group and each
    // element in it as a table. A missing name attribute reads as an empty string.
    for (const pugi::xml_node group : document.document_element().children()) {
        if (group.type() != pugi::node_element)
            continue;
        std::vector<std::string> names;
        for (const pugi::xml_node table : group.children())
            if (table.type() == pugi::node_element)
                names.emplace_back(table.attribute("name").value());
        const std::string groupName = group.attribute("name").value();
        // emplace keeps the first entry and reports false for a key already present, so "Metro"
        // and "METRO" collide.
        if (!groups.emplace(AsciiLower(groupName), std::move(names)).second)
            throw ETableListError("TABLES: group \"" + groupName + "\" is listed twice");
    }

    const std::string asked = cmd.Custom();
    TLogger::Fine("command line custom parameter - " + asked);
    std::string key = AsciiLower(asked);
    // An unknown custom name is no error: the default group takes its place, and the logged key
    // shows which was used. Only a missing default group ends in the exception below.
    if (key.empty() || groups.count(key) == 0)
        key = AsciiLower(GetDefaultTableGroup(cmd));
    TLogger::Fine("Hashmap key - " + key);
    const auto found = groups.find(key);
    if (found == groups.end())
        throw ETableListError("TABLES: no group \"" + key + "\"");
    return TTableList(found->second);
}
