#include "ScriptWriters.h"

#include <gtest/gtest.h>

namespace {
const std::string Users = "S-1-5-32-545", AuthenticatedUsers = "S-1-5-11", Someone = "S-1-5-21-1-2-3-1001";
const std::string System = "S-1-5-18", Administrators = "S-1-5-32-544",
                  TrustedInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr std::uint32_t ReadExecute = 0x001200A9, Modify = 0x001301BF, FullControl = 0x001F01FF;

TAccessEntry Allow(const std::string& sid, std::uint32_t mask, std::uint8_t flags = 0)
{
    return {TAccessEntry::Allow, mask, flags, sid};
}
TAccessEntry Deny(const std::string& sid, std::uint32_t mask) { return {TAccessEntry::Deny, mask, 0, sid}; }

TEST(ScriptWritersTest, NamesEveryoneWhoCanChangeTheFileButTheAdministrators)
{
    struct Row {
        const char* Case;
        TAccessList List;
        std::vector<std::string> Writers;
    };
    const Row rows[] = {
        {"a null DACL lets everyone in", std::nullopt, {"S-1-1-0"}},
        {"an empty DACL lets nobody in", std::vector<TAccessEntry>{}, {}},
        {"Program Files as installed",
         std::vector<TAccessEntry>{Allow(TrustedInstaller, FullControl), Allow(System, FullControl),
                                   Allow(Administrators, FullControl), Allow(Users, ReadExecute),
                                   Allow("S-1-3-0", 0x10000000, 0x0B), Allow("S-1-15-2-1", ReadExecute)},
         {}},
        {"Users may modify", std::vector<TAccessEntry>{Allow(Administrators, FullControl), Allow(Users, Modify)},
         {Users}},
        {"each right alone counts",
         std::vector<TAccessEntry>{Allow(Someone, 0x2), Allow(Users, 0x4), Allow("S-1-5-21-1-2-3-1002", 0x40),
                                   Allow("S-1-5-21-1-2-3-1003", 0x10000), Allow("S-1-5-21-1-2-3-1004", 0x40000),
                                   Allow("S-1-5-21-1-2-3-1005", 0x80000), Allow("S-1-5-21-1-2-3-1006", 0x10000000),
                                   Allow("S-1-5-21-1-2-3-1007", 0x40000000)},
         {Someone, Users, "S-1-5-21-1-2-3-1002", "S-1-5-21-1-2-3-1003", "S-1-5-21-1-2-3-1004",
          "S-1-5-21-1-2-3-1005", "S-1-5-21-1-2-3-1006", "S-1-5-21-1-2-3-1007"}},
        {"reading, executing, attributes and extended attributes do not",
         std::vector<TAccessEntry>{Allow(Users, ReadExecute | 0x100 | 0x10 | 0x80000000 | 0x20000000)},
         {}},
        {"an inherit-only entry is for children alone",
         std::vector<TAccessEntry>{Allow(AuthenticatedUsers, Modify, 0x0B), Allow(Users, ReadExecute)},
         {}},
        {"an inherited entry counts", std::vector<TAccessEntry>{Allow(AuthenticatedUsers, Modify, 0x10)},
         {AuthenticatedUsers}},
        {"a deny before the allow takes the rights away",
         std::vector<TAccessEntry>{Deny(Users, 0x40000000 | 0x10000 | 0x40 | 0x40000 | 0x80000),
                                   Allow(Users, FullControl)},
         {}},
        {"a deny of Everyone takes them from each",
         std::vector<TAccessEntry>{Deny("S-1-1-0", FullControl), Allow(Users, Modify)}, {}},
        {"a deny of some rights leaves the others",
         std::vector<TAccessEntry>{Deny(Users, 0x2), Allow(Users, Modify)}, {Users}},
        {"a deny after the allow is too late",
         std::vector<TAccessEntry>{Allow(Users, Modify), Deny(Users, FullControl)}, {Users}},
        {"a deny of another SID does not help",
         std::vector<TAccessEntry>{Deny(Someone, FullControl), Allow(Users, Modify)}, {Users}},
        {"an entry of another kind grants nothing",
         std::vector<TAccessEntry>{{TAccessEntry::Other, FullControl, 0, Users}}, {}},
        {"each SID is named once",
         std::vector<TAccessEntry>{Allow(Users, 0x2), Allow("S-1-1-0", 0x4), Allow(Users, 0x10000)},
         {Users, "S-1-1-0"}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(UntrustedWriters(r.List), r.Writers) << r.Case;
}

// The account that runs the Updater with administrator rights is an administrator itself.
TEST(ScriptWritersTest, TheAccountRunningTheUpdaterIsTrustedToo)
{
    const TAccessList list = std::vector<TAccessEntry>{Allow(System, FullControl), Allow(Someone, FullControl),
                                                       Allow(Users, Modify)};
    EXPECT_EQ(UntrustedWriters(list, {Someone}), std::vector<std::string>{Users});
    EXPECT_EQ(UntrustedWriters(list), (std::vector<std::string>{Someone, Users}));
    EXPECT_EQ(UntrustedWriters(std::nullopt, {Someone}), std::vector<std::string>{"S-1-1-0"});
}
} // namespace
