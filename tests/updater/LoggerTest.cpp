/*
 * Checks the logger, which passes each message to the handlers that exist at that moment, and the
 * handler that writes a log file. A handler takes part from its construction, in that order, and
 * receives messages while it is active and both its own level and the main level admit them. These
 * handlers and the main level are shared by the whole process, so tests keep handlers in local
 * scopes and the fixture resets the level. The file tests read back raw bytes, because encoding,
 * line ends and the moment of writing are what they check.
 */
#include "LoggerHandlersUnit.h"
#include "LoggerUnit.h"
#include "UpdaterTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {
// In order of importance, with the values 0 to 6 that the expected texts below contain.
const TLogLevel AllLevels[] = {logThrowing, logWarning, logSevere, logInfo, logFine, logFiner, logFinest};

// Keeps MainLevel as the program leaves it for the other tests.
class LoggerTest : public testing::Test {
protected:
    // The level is static and would stay changed for later tests. At 7 it lies above all the
    // levels used here, so nothing is held back.
    void TearDown() override { TLogger::SetMainLevel(7); }
};

// Activates itself in the constructor, so it fails on the first message that reaches it.
class TThrowingHandler : public TLoggerHandler {
public:
    TThrowingHandler() : TLoggerHandler(logFinest) { FActive = true; }
    void SetActive(bool Value) override { FActive = Value; }
    void Notify(const std::string&) override { throw std::runtime_error("handler failed"); }
};

// "[dd.mm.yyyy hh:nn:ss.zzz] " with digits where the pattern has letters.
bool IsStamp(std::string_view text)
{
    const std::string_view pattern = "[dd.mm.yyyy hh:nn:ss.zzz] ";
    if (text.size() != pattern.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // Any digit matches any letter, so this checks the form and not whether the date exists.
        // The brackets, dots, colons and blanks must match exactly.
        const bool digit = pattern[i] >= 'a' && pattern[i] <= 'z';
        if (digit ? !(text[i] >= '0' && text[i] <= '9') : text[i] != pattern[i])
            return false;
    }
    return true;
}

std::vector<std::string> Received(int32_t handlerLevel)
{
    // The capture lives for this call alone, so each result starts empty and holds one message per
    // admitted level.
    TLogCapture capture;
    capture.SetLevel(handlerLevel);
    for (const TLogLevel level : AllLevels)
        TLogger::LogMessage(level, "level " + std::to_string(level));
    return capture.Lines;
}

TEST_F(LoggerTest, HandlersGetTheirLevelAndMoreImportantOnes)
{
    EXPECT_EQ(Received(logFinest),
              (std::vector<std::string>{"level 0", "level 1", "level 2", "level 3", "level 4", "level 5", "level 6"}));
    EXPECT_EQ(Received(logInfo), (std::vector<std::string>{"level 0", "level 1", "level 2", "level 3"}));
    EXPECT_EQ(Received(logThrowing), (std::vector<std::string>{"level 0"}));
}

TEST_F(LoggerTest, MainLevelStopsLessImportantMessagesForEveryHandler)
{
    // Both limits apply: the handler would take everything up to level 6, but nothing above 2 gets
    // as far as the handlers.
    TLogger::SetMainLevel(logSevere);
    EXPECT_EQ(TLogger::GetMainLevel(), 2);
    EXPECT_EQ(Received(logFinest), (std::vector<std::string>{"level 0", "level 1", "level 2"}));
}

TEST_F(LoggerTest, HandlersAreCalledInRegistrationOrderOnlyWhileActive)
{
    std::vector<std::string> order;
    // All three write their names into one vector, which records the order of calls across
    // handlers.
    struct TNamed : TLoggerHandler {
        TNamed(std::vector<std::string>& order, std::string name)
            : TLoggerHandler(logFinest), Order(order), Name(std::move(name))
        {
        }
        void SetActive(bool Value) override { FActive = Value; }
        void Notify(const std::string&) override { Order.push_back(Name); }
        std::vector<std::string>& Order;
        std::string Name;
    };
    // The order of declaration is the order of registration. The second is activated last and
    // still comes between the others for "y", so activating a handler doesn't move it.
    TNamed first(order, "first"), second(order, "second"), third(order, "third");
    first.SetActive(true);
    third.SetActive(true);
    TLogger::Fine("x");
    second.SetActive(true);
    TLogger::Fine("y");
    EXPECT_EQ(order, (std::vector<std::string>{"first", "third", "first", "second", "third"}));
}

TEST_F(LoggerTest, AFailingHandlerNeitherThrowsNorReachesTheHandlersBehindIt)
{
    // The capture in front has its message before the exception is thrown. The exception ends the
    // round, so the one behind gets nothing, and the caller of Fine notices neither.
    TLogCapture before;
    TThrowingHandler failing;
    TLogCapture after;
    EXPECT_NO_THROW(TLogger::Fine("message"));
    EXPECT_EQ(before.Lines, std::vector<std::string>{"message"});
    EXPECT_TRUE(after.Lines.empty());
}

TEST_F(LoggerTest, HandlersAreCalledByOneThreadAtATime)
{
    struct TOverlapCheck : TLoggerHandler {
        TOverlapCheck() : TLoggerHandler(logFinest) { FActive = true; }
        void SetActive(bool Value) override { FActive = Value; }
        void Notify(const std::string&) override
        {
            // The increment gives 1 when no other thread is inside; a second thread entering
            // before the decrement would get 2. The flag stays set, so one overlap is enough to
            // fail the test.
            if (++Inside != 1)
                Overlapped = true;
            // Offers the processor to the other threads in the middle of the call, which makes an
            // overlap more likely to show.
            std::this_thread::yield();
            ++Calls;
            --Inside;
        }
        std::atomic<int> Inside{0};
        std::atomic<bool> Overlapped{false};
        // A plain int, as calls are meant to come one at a time; it is read after all threads have
        // been joined. Four threads with 2000 lines each make 8000.
        int Calls = 0;
    } check;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i)
                TLogger::Fine("line");
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(check.Overlapped);
    EXPECT_EQ(check.Calls, 8000);
}

TEST_F(LoggerTest, LinesCarryTheStampAndAnEmptyMessageLeavesTheStampAlone)
{
    // A handler of its own is needed because the lines in TLogCapture come without the stamp.
    struct TRaw : TLoggerHandler {
        TRaw() : TLoggerHandler(logFinest) { FActive = true; }
        void SetActive(bool Value) override { FActive = Value; }
        void Notify(const std::string& AMessage) override { Lines.push_back(AMessage); }
        std::vector<std::string> Lines;
    } raw;
    TLogger::Fine("");
    TLogger::Fine("text");
    ASSERT_EQ(raw.Lines.size(), 2u);
    EXPECT_TRUE(IsStamp(raw.Lines[0])) << raw.Lines[0];
    EXPECT_TRUE(IsStamp(std::string_view(raw.Lines[1]).substr(0, 26))) << raw.Lines[1];
    EXPECT_EQ(raw.Lines[1].substr(26), "text");
}

TEST(LogStampTest, PadsEveryPart)
{
    std::tm t{};
    // In std::tm months count from 0 and years from 1900, so 2 and 116 mean March 2016.
    t.tm_mday = 7, t.tm_mon = 2, t.tm_year = 116, t.tm_hour = 14, t.tm_min = 5, t.tm_sec = 9;
    EXPECT_EQ(FormatLogStamp(t, 42), "[07.03.2016 14:05:09.042] ");
    t.tm_mday = 31, t.tm_mon = 11, t.tm_year = 99, t.tm_hour = 0, t.tm_min = 0, t.tm_sec = 0;
    EXPECT_EQ(FormatLogStamp(t, 999), "[31.12.1999 00:00:00.999] ");
}

TEST(BackupNameTest, ReplacesTheExtensionOfTheFileName)
{
    // The last dot of the file name counts, so "run.1.log" keeps its "run.1". A dot in a folder
    // name doesn't: "C:\a.b\Updater" has no extension and gets one appended.
    EXPECT_EQ(TFileLoggerHandler::BackupName("C:\\new\\backup\\Updater.log"), "C:\\new\\backup\\Updater.bak");
    EXPECT_EQ(TFileLoggerHandler::BackupName("C:\\a.b\\Updater"), "C:\\a.b\\Updater.bak");
    EXPECT_EQ(TFileLoggerHandler::BackupName("/tmp/x.y/run.1.log"), "/tmp/x.y/run.1.bak");
}

// A new fixture object is made for each test, so each starts with its own folder.
class FileLoggerTest : public LoggerTest {
protected:
    TScratchFolder folder;
    std::string LogName() const { return (folder.Path() / "Updater.log").u8string(); }
    std::filesystem::path LogPath() const { return folder.Path() / "Updater.log"; }
    std::filesystem::path BakPath() const { return folder.Path() / "Updater.bak"; }
};

TEST_F(FileLoggerTest, WritesAnsiLinesEndedByCrLfAndFlushedAtOnce)
{
    TFileLoggerHandler handler(logFinest, LogName(), 0);
    EXPECT_FALSE(std::filesystem::exists(LogPath())) << "no file before activation";
    handler.SetActive(true);
    // Both characters take several bytes in UTF-8 and one in the Windows ANSI code page: E9 and
    // 80.
    TLogger::Fine("Caf\xC3\xA9 \xE2\x82\xAC");
    TLogger::Fine("second");
    // Read while the handler still holds the file: every line is already there.
    const std::string bytes = ReadBytes(LogPath());
    // Each line is a stamp of 26 bytes, 6 bytes of text and CR LF. The second line therefore
    // starts at byte 34 and its text at 60.
    ASSERT_EQ(bytes.size(), 26u + 6 + 2 + 26 + 6 + 2);
    EXPECT_EQ(bytes.substr(26, 8), "Caf\xE9 \x80\r\n");
    EXPECT_EQ(bytes.substr(34 + 26), "second\r\n");
}

TEST_F(FileLoggerTest, AnInactiveHandlerWritesNothingAndActivatingTwiceOpensOnce)
{
    TFileLoggerHandler handler(logFinest, LogName(), 5);
    TLogger::Fine("lost");
    handler.SetActive(true);
    handler.SetActive(true);
    TLogger::Fine("kept");
    handler.SetActive(false);
    TLogger::Fine("lost again");
    // The size of exactly one line, 26 for the stamp and 6 for "kept" with its line end, shows
    // that nothing was written before activation or after deactivation.
    const std::string bytes = ReadBytes(LogPath());
    EXPECT_EQ(bytes.size(), 26u + 6);
    EXPECT_EQ(bytes.substr(26), "kept\r\n");
}

TEST_F(FileLoggerTest, RotatesWhenTheFileHasReachedTheLimit)
{
    struct Row {
        int32_t Limit;
        size_t ExistingBytes;
        bool Rotated;
    };
    // The limit counts units of 1048576 bytes and is checked when the handler is activated. One
    // byte less is still appended to, the exact size rotates, and limit 0 rotates each time.
    const Row rows[] = {
        {0, 0, true}, {0, 10, true}, {1, 1048575, false}, {1, 1048576, true}, {2, 1048576, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("limit " + std::to_string(r.Limit) + ", bytes " + std::to_string(r.ExistingBytes));
        // A log left by the row before would change the size that this row is about.
        std::filesystem::remove(LogPath());
        folder.Write("Updater.bak", "older backup");
        if (r.ExistingBytes)
            folder.Write("Updater.log", std::string(r.ExistingBytes, 'o'));
        {
            // The inner block destroys the handler, which closes the file before the result is
            // read and before the next row removes it.
            TFileLoggerHandler handler(logFinest, LogName(), r.Limit);
            handler.SetActive(true);
            TLogger::Fine("new");
        }
        const std::string log = ReadBytes(LogPath());
        if (r.Rotated) {
            // A log of just the new line, 26 bytes of stamp and 5 for "new" with its line end,
            // shows that the old content has gone.
            EXPECT_EQ(log.size(), 26u + 5);
            // The older backup is deleted first; the old log, if any, takes its name.
            EXPECT_EQ(std::filesystem::exists(BakPath()), r.ExistingBytes > 0);
            // With no old log there is no backup either, and the comparison then relies on
            // ReadBytes giving an empty string for a missing file.
            EXPECT_EQ(ReadBytes(BakPath()), std::string(r.ExistingBytes, 'o'));
        } else {
            EXPECT_EQ(log.size(), r.ExistingBytes + 26 + 5);
            EXPECT_EQ(ReadBytes(BakPath()), "older backup");
        }
    }
}

TEST_F(FileLoggerTest, AFileThatCannotBeOpenedThrowsAndLeavesTheHandlerInactive)
{
    // The folder "missing" doesn't exist and the handler doesn't create it, so opening the file
    // must fail.
    TFileLoggerHandler handler(logFinest, (folder.Path() / "missing" / "Updater.log").u8string(), 1);
    EXPECT_THROW(handler.SetActive(true), EInOutError);
    // The handler may count as active once the file is open and not before; otherwise later
    // messages would go to a file that isn't there.
    EXPECT_FALSE(handler.Active());
    EXPECT_NO_THROW(TLogger::Fine("nowhere"));
}
} // namespace
