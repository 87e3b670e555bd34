#include "JavaRuntimePaths.h"

#include <gtest/gtest.h>

#include <set>

namespace {
TEST(JavaRuntimePathsTest, NormalizeResolvesDotsWithinTheRoot)
{
    // A ".." never climbs above a drive, a share or a leading backslash, but a relative path keeps
    // the surplus: in jre\..\..\bin the first ".." cancels jre and the second stays, giving
    // ..\bin.
    const struct {
        const char* Path;
        const char* Expected;
    } rows[] = {
        {"C:\\jdk\\jre\\bin\\server\\..\\..", "C:\\jdk\\jre"},
        {"C:/jdk//jre/./bin/", "C:\\jdk\\jre\\bin"},
        {"C:\\..\\..\\jdk", "C:\\jdk"},
        {"C:\\jdk\\..", "C:\\"},
        {"\\\\server\\share\\jre\\..\\..\\x", "\\\\server\\share\\x"},
        {"\\jre\\..\\..", "\\"},
        {"jre\\..\\..\\bin", "..\\bin"},
        {"C:\\Kestrin\\manager\\../jre", "C:\\Kestrin\\jre"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(NormalizeWindowsPath(r.Path), r.Expected) << r.Path;
}

TEST(JavaRuntimePathsTest, RootOfBothRuntimeLayouts)
{
    const struct {
        const char* Jvm;
        std::set<std::string> Files;
        const char* Root;
    } rows[] = {
        // A JDK of the older layout: its jre folder's parent holds java.exe and javac.exe.
        {"C:\\jdk\\jre\\bin\\server\\jvm.dll", {"C:\\jdk\\bin\\java.exe", "C:\\jdk\\bin\\javac.exe"}, "C:\\jdk"},
        // A plain JRE inside some folder: no compiler beside it.
        {"C:\\jdk\\jre\\bin\\server\\jvm.dll", {"C:\\jdk\\bin\\java.exe"}, "C:\\jdk\\jre"},
        // A JRE or a newer JDK: bin directly under the root.
        {"C:\\jre\\bin\\client\\jvm.dll", {}, "C:\\jre"},
        {"D:/Java/jdk-17/bin/server/jvm.dll", {}, "D:\\Java\\jdk-17"},
        {"", {"\\bin\\java.exe", "\\bin\\javac.exe"}, ""},
        // Procrun's default and other values that name no folder of their own: the root would be
        // the current drive's, "C:\", whose bin\java.exe anybody may create.
        {"auto", {"\\bin\\java.exe", "\\bin\\javac.exe"}, ""},
        {"AUTO", {}, ""},
        {"jvm.dll", {}, ""},
        {"jre\\bin\\server\\jvm.dll", {}, ""},
        {"\\jre\\bin\\server\\jvm.dll", {}, ""},
        {"C:jre\\bin\\server\\jvm.dll", {}, ""},
        {"\\\\server\\share\\jre\\bin\\server\\jvm.dll", {}, "\\\\server\\share\\jre"},
    };
    for (const auto& r : rows) {
        const auto exists = [&](const std::string& path) { return r.Files.count(path) > 0; };
        EXPECT_EQ(JdkRootOf(r.Jvm, exists), r.Root) << r.Jvm;
    }
}

// Only a runtime someone chose, at a place that does not depend on the current drive or folder, is started.
TEST(JavaRuntimePathsTest, OnlyAnAbsoluteRootWithItsJavaIsProbed)
{
    const std::set<std::string> files = {"C:\\bin\\java.exe", "C:\\jdk\\bin\\java.exe",
                                         "\\\\srv\\share\\jre\\bin\\java.exe"};
    const auto exists = [&](const std::string& path) { return files.count(path) > 0; };
    const struct {
        const char* Root;
        bool Probed;
    } rows[] = {
        {"C:\\jdk", true},
        {"C:/jdk/", true},
        {"C:\\jdk\\jre\\..", true},
        {"\\\\srv\\share\\jre", true},
        {"C:\\jd", false},
        {"C:\\jdk\\jre", false},
        {"", false},
        {"\\", false},
        {"C:", false},
        {"C:jdk", false},
        {"jdk", false},
        {"\\jdk", false},
        {"auto", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(IsRuntimeToProbe(r.Root, exists), r.Probed) << r.Root;
    EXPECT_TRUE(IsAbsoluteWindowsPath("d:\\"));
    EXPECT_FALSE(IsAbsoluteWindowsPath("1:\\"));
    EXPECT_FALSE(IsAbsoluteWindowsPath("\\\\\\x"));
}

TEST(JavaRuntimePathsTest, VmTypeAndCommands)
{
    // The type is the name of the folder that holds jvm.dll, so a bare file name has none. An
    // empty type leaves the option out of the command altogether.
    EXPECT_EQ(VmTypeOf("C:\\jre\\bin\\client\\jvm.dll"), "client");
    EXPECT_EQ(VmTypeOf("C:\\jdk\\jre\\bin\\server\\jvm.dll"), "server");
    EXPECT_EQ(VmTypeOf("jvm.dll"), "");
    EXPECT_EQ(VmTestCommand("C:\\Program Files\\jre", "client", "C:\\Kestrin\\manager\\"),
              "\"C:\\Program Files\\jre\\bin\\java.exe\" -client -jar \"C:\\Kestrin\\manager\\vmtest.jar\"");
    EXPECT_EQ(VmTestCommand("C:\\jre", "", "C:\\m\\"), "\"C:\\jre\\bin\\java.exe\" -jar \"C:\\m\\vmtest.jar\"");
}

TEST(JavaRuntimePathsTest, PreferredVmIsTheOnlyOneElseServer)
{
    // A single entry wins whatever its type. Among several, "server" is looked for in any letter
    // case, and -1 means there is no choice, as for client with minimal.
    const struct {
        std::vector<std::string> Types;
        int Index;
    } rows[] = {
        {{}, -1}, {{"client"}, 0}, {{"client", "server"}, 1}, {{"Server", "client"}, 0}, {{"client", "minimal"}, -1},
    };
    for (const auto& r : rows)
        EXPECT_EQ(PreferredVmIndex(r.Types), r.Index) << testing::PrintToString(r.Types);
}
} // namespace
