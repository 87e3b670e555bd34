// The Updater's process-wide logger: stamps each message with the local time
// and hands the line to the registered handlers that accept its level.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

// Lower value = more important; logThrowing passes every handler that passes anything.
enum TLogLevel : int32_t { logThrowing, logWarning, logSevere, logInfo, logFine, logFiner, logFinest };

class TLoggerHandler;

// Class operations only; never instantiated. Nothing here throws.
class TLogger {
public:
    TLogger() = delete;

    // Stamps the message and passes it to every active handler of at least this level.
    // Never reports a failure: a throwing handler ends the walk for that message.
    static void LogMessage(TLogLevel ALevel, std::string_view AMessage);
    static void Throwing(std::string_view AMessage) { LogMessage(logThrowing, AMessage); }
    static void Warning(std::string_view AMessage) { LogMessage(logWarning, AMessage); }
    static void Severe(std::string_view AMessage) { LogMessage(logSevere, AMessage); }
    static void Info(std::string_view AMessage) { LogMessage(logInfo, AMessage); }
    static void Fine(std::string_view AMessage) { LogMessage(logFine, AMessage); }
    static void Finer(std::string_view AMessage) { LogMessage(logFiner, AMessage); }
    static void Finest(std::string_view AMessage) { LogMessage(logFinest, AMessage); }

    // Appends the handler to the list (no duplicate check); the logger does not own it.
    static void RegisterHandler(TLoggerHandler* AHandler);
    // Messages of a level above MainLevel reach no handler; 7 at start lets every level pass.
    static int32_t GetMainLevel();
    static void SetMainLevel(int32_t ALevel);

private:
    friend class TLoggerHandler;
    static void UnregisterHandler(TLoggerHandler* AHandler);
};

// The stamp put in front of every message: "[dd.mm.yyyy hh:nn:ss.zzz] ".
std::string FormatLogStamp(const std::tm& localTime, int milliseconds);

// A receiver of stamped lines. Registers itself with TLogger when created and
// leaves the list when destroyed, so the logger never calls a freed handler.
class TLoggerHandler {
public:
    explicit TLoggerHandler(int32_t ALevel);
    virtual ~TLoggerHandler();
    TLoggerHandler(const TLoggerHandler&) = delete;
    TLoggerHandler& operator=(const TLoggerHandler&) = delete;

    // Receives messages of this level and more important ones.
    int32_t Level() const { return _level; }
    void SetLevel(int32_t ALevel) { _level = ALevel; }
    bool Active() const { return FActive; }
    virtual void SetActive(bool Value) = 0;
    // Receives one complete, stamped line (UTF-8, without a line break).
    virtual void Notify(const std::string& AMessage) = 0;

protected:
    int32_t _level;
    bool FActive = false;
};
