// The named objects of the programs: made for SYSTEM and the Administrators only, and an object
// of the name that someone else made told apart from one of ours.
#include "NamedObjects.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
struct TKindRow {
    const char* Label;
    TObjectKind Kind;
    std::function<TNamedObject(const std::wstring&)> Create;
    DWORD AllAccess; // GENERIC_ALL as the system maps it for the kind
};

const std::vector<TKindRow>& Kinds()
{
    static const std::vector<TKindRow> kinds = {
        {"mutex", TObjectKind::Mutex, [](const std::wstring& name) { return CreateNamedMutex(name, true); },
         MUTANT_ALL_ACCESS},
        {"event", TObjectKind::Event, [](const std::wstring& name) { return CreateNamedEvent(name, false, false); },
         EVENT_ALL_ACCESS},
        {"mapping", TObjectKind::Mapping, [](const std::wstring& name) { return CreateNamedMapping(name, 64); },
         SECTION_ALL_ACCESS},
    };
    return kinds;
}

} // namespace

TEST(NamedObjectsTest, AFreeNameGetsAnObjectOnlySystemAndAdministratorsMayOpen)
{
    for (const TKindRow& kind : Kinds()) {
        SCOPED_TRACE(kind.Label);
        const TNamedObject object = kind.Create(UniqueName(L"KsNamedFree"));
        ASSERT_EQ(object.Origin, TNamedObjectOrigin::Created);
        ASSERT_TRUE(object.Handle);
        EXPECT_EQ(AdministratorsOnlyProblem(object.Handle, kind.AllAccess), "");
        CloseHandle(object.Handle);
    }
}

// What the creation finds under a name made before it, for every kind of object.
TEST(NamedObjectsTest, ANameMadeBeforeIsOursOnlyWhenSystemOrTheAdministratorsOwnIt)
{
    struct Row {
        const char* Label;
        std::function<HANDLE(TObjectKind, const std::wstring&)> MakeFirst;
        TNamedObjectOrigin Expected;
    };
    const Row rows[] = {
        {"an earlier object of ours",
         [](TObjectKind kind, const std::wstring& name) {
             for (const TKindRow& row : Kinds())
                 if (row.Kind == kind)
                     return row.Create(name).Handle;
             return HANDLE{};
         },
         TNamedObjectOrigin::Existing},
        {"owned by SYSTEM", [](TObjectKind kind, const std::wstring& name) {
             return CreateForeignObject(kind, name, WinLocalSystemSid, false);
         },
         TNamedObjectOrigin::Existing},
        {"owned by Everyone", [](TObjectKind kind, const std::wstring& name) {
             return CreateForeignObject(kind, name, WinWorldSid, false);
         },
         TNamedObjectOrigin::Taken},
        {"owned by the Users, set after the creation", [](TObjectKind kind, const std::wstring& name) {
             return CreateForeignObject(kind, name, WinBuiltinUsersSid, true);
         },
         TNamedObjectOrigin::Taken},
        {"owned by an interactive user", [](TObjectKind kind, const std::wstring& name) {
             return CreateForeignObject(kind, name, WinInteractiveSid, false);
         },
         TNamedObjectOrigin::Taken},
        {"an object of another kind, even an administrator's", [](TObjectKind kind, const std::wstring& name) {
             return CreateForeignObject(kind == TObjectKind::Mutex ? TObjectKind::Event : TObjectKind::Mutex, name,
                                        WinBuiltinAdministratorsSid, false);
         },
         TNamedObjectOrigin::Taken},
    };
    for (const TKindRow& kind : Kinds())
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(kind.Label) + ", " + row.Label);
            const std::wstring name = UniqueName(L"KsNamedTaken");
            const HANDLE first = row.MakeFirst(kind.Kind, name);
            ASSERT_TRUE(first);
            const TNamedObject object = kind.Create(name);
            EXPECT_EQ(object.Origin, row.Expected);
            EXPECT_EQ(object.Handle != nullptr, row.Expected == TNamedObjectOrigin::Existing);
            if (object.Handle)
                CloseHandle(object.Handle);
            CloseHandle(first);
        }
}

TEST(NamedObjectsTest, OpeningAMutexTrustsOnlyAnAdministratorsOne)
{
    const std::wstring ours = UniqueName(L"KsNamedOpenOurs"), theirs = UniqueName(L"KsNamedOpenTheirs");
    const TNamedObject made = CreateNamedMutex(ours, false);
    ASSERT_TRUE(made.Handle);
    const HANDLE squatted = CreateForeignObject(TObjectKind::Mutex, theirs, WinWorldSid, true);
    ASSERT_TRUE(squatted);

    const TNamedObject opened = OpenNamedMutex(ours, SYNCHRONIZE);
    EXPECT_EQ(opened.Origin, TNamedObjectOrigin::Existing);
    EXPECT_TRUE(opened.Handle);
    const TNamedObject refused = OpenNamedMutex(theirs, SYNCHRONIZE);
    EXPECT_EQ(refused.Origin, TNamedObjectOrigin::Taken);
    EXPECT_FALSE(refused.Handle);
    const TNamedObject missing = OpenNamedMutex(UniqueName(L"KsNamedOpenMissing"), SYNCHRONIZE);
    EXPECT_EQ(missing.Origin, TNamedObjectOrigin::Failed);
    EXPECT_FALSE(missing.Handle);

    for (HANDLE handle : {made.Handle, opened.Handle, squatted})
        if (handle)
            CloseHandle(handle);
}
