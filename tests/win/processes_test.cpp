#include "TestSupport.h"
#include "WinHandles.h"
#include "WinUtilsUnit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
using Lines = std::vector<std::wstring>;

// The program path is quoted because it may contain blanks; arguments with blanks need quotes of
// their own.
std::wstring Child(const std::wstring& args) { return L"\"" + HelperPath(L"conchild.exe") + L"\" " + args; }

// The lines conchild writes for /out=N.
Lines PatternLines(size_t n)
{
    Lines lines(1);
    for (size_t i = 0; i < n; ++i) {
        if (i % 65 == 64)
            lines.emplace_back();
        else
            lines.back().push_back(static_cast<wchar_t>(L'a' + i % 26));
    }
    // When n is 0 or a multiple of 65 the text ends without an open line, so the empty one is
    // dropped.
    if (lines.back().empty())
        lines.pop_back();
    return lines;
}

// A copy of conchild.exe under an image name of its own, so no other test's child is mistaken for it.
std::wstring PrivateChild(const TTempFolder& folder)
{
    const std::wstring copy = folder.Path() + L"\\" + UniqueName(L"sleeper") + L".exe";
    EXPECT_TRUE(CopyFileW(HelperPath(L"conchild.exe").c_str(), copy.c_str(), FALSE));
    return copy;
}

// Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
// returned.
std::wstring ImageName(const std::wstring& path) { return path.substr(path.find_last_of(L'\\') + 1); }

TEST(ExecConsoleAppTest, CapturesLargeOutputWithoutTimeLimit)
{
    // The old entries must be gone afterwards: a successful call replaces the lists and does not
    // append.
    Lines out{L"stale"}, err{L"stale"};
    ASSERT_TRUE(TWinUtils::ExecConsoleApp(Child(L"/out=102400"), out, err, nullptr, TWinUtils::Infinite));
    EXPECT_EQ(out, PatternLines(102400));
    EXPECT_TRUE(err.empty());
}

TEST(ExecConsoleAppTest, KeepsStandardErrorApartAndIgnoresTheExitCode)
{
    Lines out, err;
    ASSERT_TRUE(TWinUtils::ExecConsoleApp(Child(L"/say=dump \"/sayerr=pg_dump: error: no connection\" /say=done /exit=1"),
                                          out, err, nullptr, 10000));
    EXPECT_EQ(out, (Lines{L"dump", L"done"}));
    EXPECT_EQ(err, (Lines{L"pg_dump: error: no connection"}));
}

TEST(ExecConsoleAppTest, LargeOutputOnBothPipesDoesNotBlockTheChild)
{
    Lines out, err;
    // 70000 characters are meant to overfill a pipe. A reader that emptied one pipe to its end
    // before the other would leave the child blocked on its error output, and both would wait for
    // ever.
    ASSERT_TRUE(TWinUtils::ExecConsoleApp(Child(L"/err=70000 /out=70000 /err=10"), out, err, nullptr, 60000));
    EXPECT_EQ(out, PatternLines(70000));
    Lines expectedErr = PatternLines(70000);
    // The pattern starts again at 'a' for the second /err, with no line break between. 70000 =
    // 1076 * 65 + 60, so the last line has 60 letters and grows to 70.
    expectedErr.back() += L"abcdefghij";
    EXPECT_EQ(err, expectedErr);
}

TEST(ExecConsoleAppTest, RunsInTheGivenWorkingFolder)
{
    TTempFolder folder;
    Lines out, err;
    ASSERT_TRUE(TWinUtils::ExecConsoleApp(L"cmd.exe /c cd", out, err, folder.Path().c_str(), 10000));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(_wcsicmp(out[0].c_str(), folder.Path().c_str()), 0) << out[0];
}

TEST(ExecConsoleAppTest, TimeOutEndsTheChildAndLeavesTheListsAlone)
{
    TTempFolder folder;
    const std::wstring copy = PrivateChild(folder);
    Lines out{L"kept"}, err{L"kept too"};
    // The child writes a line before it hangs, so there is output to throw away: on a time-out the
    // caller's lists must keep what they held.
    EXPECT_FALSE(TWinUtils::ExecConsoleApp(L"\"" + copy + L"\" /say=started /sleep=60000", out, err, nullptr, 700));
    EXPECT_EQ(out, Lines{L"kept"});
    EXPECT_EQ(err, Lines{L"kept too"});
    EXPECT_FALSE(IsProcessRunning(ImageName(copy)));
}

// Without the debug privilege the timed-out child is still ended, through the handle the call owns.
// Removing a privilege lasts for the whole process; ctest runs every test in a process of its own.
TEST(ExecConsoleAppTest, TimeOutEndsTheChildEvenWithoutTheDebugPrivilege)
{
    HANDLE raw = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw));
    const unique_handle token(raw);
    TOKEN_PRIVILEGES tp{1};
    ASSERT_TRUE(LookupPrivilegeValueW(nullptr, SE_DEBUG_NAME, &tp.Privileges[0].Luid));
    tp.Privileges[0].Attributes = SE_PRIVILEGE_REMOVED;
    // AdjustTokenPrivileges reports success even when it could not change a privilege; only
    // GetLastError tells, so both are checked.
    if (!AdjustTokenPrivileges(token.get(), FALSE, &tp, sizeof(tp), nullptr, nullptr) ||
        GetLastError() != ERROR_SUCCESS)
        GTEST_SKIP() << "this system cannot remove a privilege from the process token";
    // The target is this very process, so the test can go on only because the call gives up
    // without the privilege.
    ASSERT_FALSE(TWinUtils::ProcessTerminate(GetCurrentProcessId())) << "the debug privilege is still there";

    TTempFolder folder;
    const std::wstring copy = PrivateChild(folder);
    Lines out, err;
    EXPECT_FALSE(TWinUtils::ExecConsoleApp(L"\"" + copy + L"\" /sleep=60000", out, err, nullptr, 500));
    EXPECT_FALSE(IsProcessRunning(ImageName(copy)));
}

TEST(ExecConsoleAppTest, ProgramThatCannotStartGivesFalse)
{
    Lines out{L"kept"}, err;
    EXPECT_FALSE(TWinUtils::ExecConsoleApp(L"C:\\no\\such\\program.exe", out, err, nullptr, 1000));
    EXPECT_EQ(out, Lines{L"kept"});
}

// A script that leaves a server running with its output: the reading ends a little after the
// script itself, with everything the script wrote, and says that its output was still held.
TEST(ExecConsoleAppTest, StopsReadingAfterTheChildEndsWhenAProcessItLeftHoldsTheOutput)
{
    TTempFolder folder;
    const std::wstring copy = PrivateChild(folder);
    struct Row {
        const char* Case;
        std::wstring Args;
        Lines Out;
        bool HeldOpen;
    };
    const Row rows[] = {
        {"grandchild ends first", L"/say=before /spawnwait=/say=grandchild /say=after",
         {L"before", L"grandchild", L"after"}, false},
        {"grandchild lingers", L"/say=before /spawn=/sleep=60000 /say=after", {L"before", L"after"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Case);
        Lines out, err{L"stale"};
        bool heldOpen = !row.HeldOpen;
        ASSERT_TRUE(TWinUtils::ExecConsoleApp(L"\"" + copy + L"\" " + row.Args, out, err, nullptr, TWinUtils::Infinite,
                                              &heldOpen));
        EXPECT_EQ(out, row.Out);
        EXPECT_TRUE(err.empty());
        EXPECT_EQ(heldOpen, row.HeldOpen);
    }
    EXPECT_TRUE(IsProcessRunning(ImageName(copy))) << "the lingering grandchild is not ended, only no longer waited for";
    EXPECT_EQ(TWinUtils::WinExec32AndWait(L"taskkill /f /im " + ImageName(copy), SW_HIDE), DWORD(0));
}

// Captures on several threads at once, one of them with a child that lives long: no child may
// inherit another capture's pipe ends, or that capture waits for the long child.
TEST(ExecConsoleAppTest, ConcurrentCapturesGiveEachChildOnlyItsOwnHandles)
{
    TTempFolder folder;
    const std::wstring longChild = PrivateChild(folder);
    constexpr int ShortCount = 6;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::atomic<int> ready{0};
        // Holds every thread until all eight have arrived: six short captures, the streaming one
        // and the probe. Starting them together makes the process creations overlap, which is when
        // handles could leak from one to another. The counter belongs to the round, so each round
        // starts from 0.
        auto barrier = [&] {
            ++ready;
            while (ready < ShortCount + 2)
                Sleep(0);
        };
        std::vector<Lines> outs(ShortCount);
        // -1 marks a capture that failed. The elements are int because threads write neighbouring
        // ones at the same time, and vector<bool> would pack them into shared bits.
        std::vector<int> heldOpen(ShortCount, -1);
        std::vector<std::thread> threads;
        for (int i = 0; i < ShortCount; ++i)
            threads.emplace_back([&, i] {
                barrier();
                Lines err;
                bool held = false;
                if (TWinUtils::ExecConsoleApp(Child(L"/sleep=50 /say=short" + std::to_wstring(i)), outs[i], err,
                                              nullptr, 30000, &held))
                    heldOpen[i] = held ? 1 : 0;
            });
        std::string longOutput;
        threads.emplace_back([&] {
            barrier();
            TWinUtils::ExecConsoleAppWithCaptureOutput(L"\"" + longChild + L"\" /sleep=8000 /say=long", L"",
                                                       [&](const char* chunk) { longOutput += chunk; });
        });
        std::thread probe([&] {
            barrier();
            Lines out, err;
            bool held = false;
            EXPECT_TRUE(TWinUtils::ExecConsoleApp(L"\"" + longChild + L"\" /sleep=8000", out, err, nullptr,
                                                  TWinUtils::Infinite, &held));
            EXPECT_FALSE(held);
        });
        // The results are read only after the joins, so they need no lock.
        for (std::thread& t : threads)
            t.join();
        probe.join();
        for (int i = 0; i < ShortCount; ++i) {
            // A short child that was done while a long one held its pipe would give 1 here, and a
            // failed capture -1.
            EXPECT_EQ(heldOpen[i], 0) << "capture " << i << " waited for another capture's child";
            EXPECT_EQ(outs[i], Lines{L"short" + std::to_wstring(i)});
        }
        EXPECT_EQ(longOutput, "long\r\n");
    }
}

// Keeps each callback as an element of its own, so that tests can check where the output was cut
// as well as the text.
std::vector<std::string> Capture(const std::wstring& args)
{
    std::vector<std::string> chunks;
    TWinUtils::ExecConsoleAppWithCaptureOutput(Child(args), HelperPath(L""),
                                               [&](const char* chunk) { chunks.emplace_back(chunk); });
    return chunks;
}

TEST(ExecConsoleAppWithCaptureOutputTest, DeliversExactly2400BytesAsOneChunk)
{
    // Exactly one full chunk: the boundary must not produce an empty second one.
    const auto chunks = Capture(L"/raw=2400");
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0], std::string(2400, 'x'));
}

TEST(ExecConsoleAppWithCaptureOutputTest, SplitsIntoChunksAndDeliversTheLastOutput)
{
    const auto chunks = Capture(L"/raw=3000 /sleep=300 /raw=5000 \"/sayerr=last words\"");
    std::string all;
    for (const std::string& c : chunks) {
        EXPECT_LE(c.size(), 2400u);
        all += c;
    }
    // Here standard error arrives in the same stream as standard output.
    EXPECT_EQ(all, std::string(8000, 'x') + "last words\r\n");
    // The total is 8000 + 12 bytes, and 8012 / 2400 rounded up is 4, so the bound holds however
    // the pauses divide the output.
    EXPECT_GE(chunks.size(), 4u);
}

TEST(ExecConsoleAppWithCaptureOutputTest, ProgramThatCannotStartDeliversNothing)
{
    std::vector<std::string> chunks;
    TWinUtils::ExecConsoleAppWithCaptureOutput(L"C:\\no\\such\\program.exe", L"",
                                               [&](const char* chunk) { chunks.emplace_back(chunk); });
    EXPECT_TRUE(chunks.empty());
}

TEST(ExecConsoleAppWithCaptureOutputTest, ReturnsTheExitCodeAndGivesTheChildNoInputButEndOfFile)
{
    struct Row {
        const char* Case;
        std::wstring Command;
        // No value means that the program did not start, which no exit code could express without
        // doubt.
        std::optional<DWORD> Code;
        std::string Output;
    };
    // A question the script asks must read end of input, never the script's own prompt.
    const Row rows[] = {
        {"exit code", Child(L"/say=done /exit=3"), 3, "done\r\n"},
        {"reads NUL", Child(L"\"/say=Enter password:\" /echoin"), 0, "Enter password:\r\nstdin:\r\n"},
        {"cannot start", L"C:\\no\\such\\program.exe", std::nullopt, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Case);
        std::string output;
        const auto code = TWinUtils::ExecConsoleAppWithCaptureOutput(
            row.Command, HelperPath(L""), [&](const char* chunk) { output += chunk; }, 0, {});
        EXPECT_EQ(code, row.Code);
        EXPECT_EQ(output, row.Output);
    }
}

TEST(ExecConsoleAppWithCaptureOutputTest, TellsAHeartbeatWhileTheChildRuns)
{
    std::vector<DWORD> beats;
    // At 400 ms a child of 1500 ms leaves room for beats near 400, 800 and 1200. Two are enough,
    // which allows for a slow machine.
    const auto code = TWinUtils::ExecConsoleAppWithCaptureOutput(
        Child(L"/sleep=1500"), HelperPath(L""), [](const char*) {}, 400, [&](DWORD ms) { beats.push_back(ms); });
    EXPECT_EQ(code, DWORD(0));
    ASSERT_GE(beats.size(), 2u);
    // The callback gets the time passed so far, so a repeated 400 would fail.
    for (size_t i = 1; i < beats.size(); ++i)
        EXPECT_GT(beats[i], beats[i - 1]);
}

TEST(RunProgramAndWaitTest, RunsExactlyTheNamedProgramEvenWithABlankInItsPath)
{
    TTempFolder folder;
    // "Uninstall Files\unins000.exe" must not start "Uninstall.exe" beside the folder, which
    // would end with 0 and leave its urls.log.
    CreateDirectoryW((folder.Path() + L"\\Uninstall Files").c_str(), nullptr);
    ASSERT_TRUE(
        CopyFileW(HelperPath(L"urlcatcher.exe").c_str(), (folder.Path() + L"\\Uninstall.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(HelperPath(L"conchild.exe").c_str(),
                          (folder.Path() + L"\\Uninstall Files\\unins000.exe").c_str(), FALSE));
    EXPECT_EQ(TWinUtils::RunProgramAndWait(folder.Path() + L"\\Uninstall Files\\unins000.exe", L"/exit=5", SW_HIDE,
                                           folder.Path()),
              DWORD(5));
    // With the intended program missing, a start that split the path at the blank would find
    // Uninstall.exe; the call must report failure instead.
    EXPECT_EQ(TWinUtils::RunProgramAndWait(folder.Path() + L"\\Uninstall Files\\missing.exe", L"/exit=5", SW_HIDE,
                                           folder.Path()),
              TWinUtils::Infinite);
    EXPECT_EQ(GetFileAttributesW((folder.Path() + L"\\urls.log").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(WinExec32AndWaitTest, ReturnsTheExitCodeOrAllOnesWhenItCannotStart)
{
    EXPECT_EQ(TWinUtils::WinExec32AndWait(Child(L"/exit=7"), SW_HIDE), DWORD(7));
    EXPECT_EQ(TWinUtils::WinExec32AndWait(L"C:\\no\\such\\program.exe", SW_HIDE), TWinUtils::Infinite);
}

TEST(WinExec32AndWaitTest, RunsInTheGivenFolder)
{
    TTempFolder folder;
    EXPECT_EQ(TWinUtils::WinExec32AndWait(L"cmd.exe /c cd > where.txt", SW_HIDE, folder.Path()), DWORD(0));
    // The redirection creates the file in the child's current folder, so finding it here already
    // shows where the command ran.
    const std::string where = ReadWholeFile(folder.Path() + L"\\where.txt");
    EXPECT_NE(where.find("kstest"), std::string::npos) << where;
}

TEST(ProcessTerminateTest, EndsAProcessWithAllOnes)
{
    // CreateProcessW may write into its command line, so it needs a buffer of its own and not a
    // constant.
    std::wstring command = Child(L"/sleep=60000");
    STARTUPINFOW si{sizeof(si)};
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &si, &pi));
    const unique_handle process(pi.hProcess), thread(pi.hThread);
    EXPECT_TRUE(TWinUtils::ProcessTerminate(pi.dwProcessId));
    // Termination is only requested by the call, so the exit code is final once the wait succeeds.
    // The open handle keeps it readable after the process has ended.
    ASSERT_EQ(WaitForSingleObject(process.get(), 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    EXPECT_EQ(code, TWinUtils::Infinite);
}

TEST(ProcessTerminateTest, UnknownProcessGivesFalse)
{
    EXPECT_FALSE(TWinUtils::ProcessTerminate(0xFFFFFFF0));
}
} // namespace
