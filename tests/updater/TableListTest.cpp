/*
 * Checks the table groups of the XML resource and how LoadTableList picks one of them. The ks
 * names are written out here in full, and bp is derived from them by a list of exceptions.
 * ResourceGroups reads the resource directly with pugixml, so the loader's result can be compared
 * with a separate reading of the same bytes. The tests cover the groups' content, the raw bytes,
 * the choice by command line with its log lines, lookups, and input that must be refused.
 */
#include "TableListUnit.h"
#include "UpdaterTestSupport.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <map>
#include <sstream>

namespace {
using Names = std::vector<std::string>;

Names Split(const std::string& text)
{
    Names names;
    std::istringstream in(text);
    for (std::string name; std::getline(in, name, ',');) {
        // Drops the blanks after a comma. For a part made of blanks alone find_first_not_of gives
        // npos, so the part is erased whole and stays in the list as an empty name.
        name.erase(0, name.find_first_not_of(' '));
        names.push_back(name);
    }
    return names;
}

// Must stay in byte order: it is compared with the group element by element and later handed to
// std::includes, which needs sorted ranges. An underscore sorts before the lowercase letters.
const Names KsTables = Split(
    "activation, admin_account, alert, app, app_log, app_log_by_day, attachment, attachment_contents, "
    "availability_log, ban, banner, banner_room, category, class_register, class_register_log, class_reservation, "
    "class_reservation_log, counter, counter_group, counter_room, employee, employee_counter, employee_group, "
    "employee_log, employee_role, employee_schedule, enrollment, id_table, image, inventory, inventory_log, "
    "inventory_storage, issues, ldap_settings, license, license_mask, license_room_reserve, list_of_values, "
    "long_medium_term_account, map_background, map_square, model, model_log, note, notification_log, preference, "
    "quick_link, report_link, role, role_task, room, room_log, room_map, room_occupancy_stat, room_schedule, "
    "schedule, schedule_day_of_week, schedule_exclusion, schedule_log, schedule_period_day, "
    "schedule_period_exclusion, semester, short_term_account, station_logon, station_logon_log, station_logon_stat, "
    "station_register, station_register_log, station_reservation, station_reservation_log, storage, "
    "student_waitlist, system_parameter, system_process, system_setting, task, task_category, "
    "unregistered_workstation, update_log, waitlist_log, warning, workstation, ws_guard_state, ws_status, "
    "ws_update_log");

// The 28 ks names that the bp group does without; their order has no effect, since they are only
// searched.
const Names NotInBp = Split(
    "admin_account, ban, class_reservation, class_reservation_log, counter, counter_group, counter_room, "
    "employee_counter, employee_group, employee_schedule, enrollment, inventory, inventory_log, inventory_storage, "
    "long_medium_term_account, map_background, map_square, quick_link, report_link, room_map, schedule, "
    "schedule_period_exclusion, semester, short_term_account, station_logon_stat, station_reservation_log, storage, "
    "student_waitlist");

// Keeps groups and tables in document order, which the tests rely on when they pick groups by
// index and compare whole lists.
std::vector<std::pair<std::string, Names>> ResourceGroups()
{
    pugi::xml_document doc;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(doc.load_buffer(TablesResourceText().data(), TablesResourceText().size()));
    std::vector<std::pair<std::string, Names>> groups;
    for (const pugi::xml_node group : doc.child("schema").children("custom")) {
        Names names;
        for (const pugi::xml_node table : group.children("table"))
            names.emplace_back(table.attribute("name").value());
        groups.emplace_back(group.attribute("name").value(), names);
    }
    return groups;
}

TEST(TablesResourceTest, HoldsTheEditionsGroupsAsListed)
{
    const auto groups = ResourceGroups();
    ASSERT_EQ(groups.size(), 8u);
    EXPECT_EQ(groups[0].first, "ks");
    EXPECT_EQ(groups[0].second, KsTables);
    ASSERT_EQ(KsTables.size(), 85u);

    Names bp;
    for (const std::string& name : KsTables)
        if (std::find(NotInBp.begin(), NotInBp.end(), name) == NotInBp.end())
            bp.push_back(name);
    // bp holds this exact spelling, while schedule_period_exclusion is among the names left out.
    // That gives 85 - 28 + 1 = 58 names, and the sort below moves this one from the end to its
    // place.
    bp.push_back("schedule_period_exlusion");
    std::sort(bp.begin(), bp.end());
    EXPECT_EQ(groups[1].first, "bp");
    EXPECT_EQ(groups[1].second, bp);
    EXPECT_EQ(bp.size(), 58u);

    // Sizes of groups 2 to 7 in document order. They add up to 540, which with 85 for ks and 58
    // for bp makes the 683 expected below.
    const size_t customerSizes[] = {85, 86, 88, 105, 86, 90};
    size_t total = 85 + 58;
    for (size_t i = 0; i < 6; ++i) {
        const auto& [name, tables] = groups[2 + i];
        SCOPED_TRACE(name);
        EXPECT_EQ(tables.size(), customerSizes[i]);
        // Each of these groups holds all the ks names and may add its own; 85 entries therefore
        // means the same list as ks.
        EXPECT_TRUE(std::includes(tables.begin(), tables.end(), KsTables.begin(), KsTables.end()));
        total += tables.size();
    }
    EXPECT_EQ(total, 683u);
    for (const auto& [name, tables] : groups) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::is_sorted(tables.begin(), tables.end()));
        // Comparing neighbours is enough to find duplicates because the line above expects the
        // names to be sorted.
        EXPECT_EQ(std::adjacent_find(tables.begin(), tables.end()), tables.end());
        for (const std::string& table : tables)
            EXPECT_TRUE(std::all_of(table.begin(), table.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || c == '_';
            })) << table;
    }
}

TEST(TablesResourceTest, IsAsciiWithCrLfLinesAndNoDeclaration)
{
    const std::string_view text = TablesResourceText();
    // Starting at byte 0 with the root element rules out both an XML declaration and a byte order
    // mark. This line is 8 characters plus CR LF, so the next one starts at 10.
    EXPECT_EQ(text.substr(0, 10), "<schema>\r\n");
    EXPECT_EQ(text.substr(10, 22), "  <custom name=\"ks\">\r\n");
    // Where char is signed, a byte from 0x80 up is negative and would pass the comparison without
    // the cast.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "at " << i;
        }
    }
}

TEST(LoadTableListTest, ThePickedGroupAndItsTwoLogLines)
{
    const auto groups = ResourceGroups();
    // Taken from the resource, so the rows follow the group's name if it changes; index 5 is the
    // group of 105 tables.
    const std::string customer = groups[5].first;
    // Asked is the custom name as typed, empty when none was given; Key is the group finally
    // chosen.
    struct Row {
        std::vector<std::string> Arguments;
        std::string Asked;
        std::string Key;
    };
    // A custom name that matches a group wins over /bp, whichever comes first. One that matches
    // nothing falls back to the edition, ks or bp with /bp. The value may follow a colon, stand as
    // the next argument or be joined to the switch.
    const Row rows[] = {
        {{"a", "b"}, "", "ks"},
        {{"a", "b", "/bp"}, "", "bp"},
        {{"a", "b", "/custom:ks"}, "ks", "ks"},
        {{"a", "b", "/custom:KS"}, "KS", "ks"},
        // Group names match whatever their letter case: the edition's name as people write it.
        {{"a", "b", "/custom:KS", "/bp"}, "KS", "ks"},
        {{"a", "b", "/custom", "MetroCollege"}, "MetroCollege", "metrocollege"},
        {{"a", "b", "/bp", "/custom:BP"}, "BP", "bp"},
        {{"a", "b", "/custom:bp"}, "bp", "bp"},
        {{"a", "b", "/custom", customer}, customer, customer},
        {{"a", "b", "/bp", "-custom" + customer}, customer, customer},
        {{"a", "b", "/custom:nobody"}, "nobody", "ks"},
        {{"a", "b", "/custom:nobody", "/bp"}, "nobody", "bp"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.Arguments));
        // Created before the call so that it catches the messages, and anew for each row so that
        // Lines holds just the two expected.
        TLogCapture log;
        const TTableList list = LoadTableList(TablesResourceText(), TCommandLine(r.Arguments));
        EXPECT_EQ(log.Lines,
                  (std::vector<std::string>{"command line custom parameter - " + r.Asked, "Hashmap key - " + r.Key}));
        const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == r.Key; });
        ASSERT_NE(group, groups.end());
        EXPECT_EQ(list.Names(), group->second);
    }
}

TEST(LoadTableListTest, LookupsIgnoreCase)
{
    const TTableList list = LoadTableList(TablesResourceText(), TCommandLine({"a", "b"}));
    EXPECT_TRUE(list.Contains("room"));
    EXPECT_TRUE(list.Contains("Room"));
    EXPECT_TRUE(list.Contains("WS_UPDATE_LOG"));
    EXPECT_FALSE(list.Contains("rooms"));
    EXPECT_FALSE(list.Contains(""));
    // The 23 bytes are "activation" (10), a comma and the first 12 letters of "admin_account",
    // which shows that no blank follows the comma.
    EXPECT_EQ(list.CommaText().substr(0, 23), "activation,admin_accoun");
}

TEST(LoadTableListTest, AGroupNamedTwiceOrABrokenResourceIsAnError)
{
    const TCommandLine cmd({"a", "b"});
    EXPECT_THROW(LoadTableList("<schema><custom name=\"ks\"/><custom name=\"ks\"/></schema>", cmd), ETableListError);
    EXPECT_THROW(LoadTableList("<schema><custom name=\"ks\">", cmd), ETableListError);
    // With no switch the ks group is wanted, and a well-formed resource without it is an error,
    // not an empty list.
    EXPECT_THROW(LoadTableList("<schema><custom name=\"other\"/></schema>", cmd), ETableListError);
    // Names that differ only in letter case would make the choice ambiguous.
    EXPECT_THROW(LoadTableList("<schema><custom name=\"ks\"/><custom name=\"KS\"/></schema>", cmd), ETableListError);
}
} // namespace
