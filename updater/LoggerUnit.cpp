/*
 * Stamps each message and passes the line to the handlers in the order of their registration.
 * Handlers join the list in the base constructor and leave it in the base destructor; one lock
 * guards both the list and the walk over it.
 */
#include "LoggerUnit.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {
// A critical section may be re-entered by its owner; a handler that logs from
// inside Notify must not dead-lock the Updater.
std::recursive_mutex& LogLock()
{
    // Built on first use, so a handler created during static initialization already finds the
    // lock; the list below works the same way.
    static std::recursive_mutex lock;
    return lock;
}

std::vector<TLoggerHandler*>& Handlers()
{
    static std::vector<TLoggerHandler*> handlers;
    return handlers;
}

int32_t MainLevel = 7;

std::string CurrentStamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    return FormatLogStamp(local, static_cast<int>(ms));
}
} // namespace

std::string FormatLogStamp(const std::tm& t, int milliseconds)
{
    char text[40];
    // tm_mon counts from 0 and tm_year from 1900. A stamp such as "[31.12.2024 23:59:59.999] "
    // takes 26 characters of the 40.
    std::snprintf(text, sizeof text, "[%02d.%02d.%04d %02d:%02d:%02d.%03d] ", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                  t.tm_hour, t.tm_min, t.tm_sec, milliseconds);
    return text;
}

void TLogger::LogMessage(TLogLevel ALevel, std::string_view AMessage)
{
    try {
        const std::lock_guard<std::recursive_mutex> guard(LogLock());
        std::string line = CurrentStamp();
        line.append(AMessage);
        if (static_cast<int32_t>(ALevel) > MainLevel)
            return;
        // A handler at logInfo (3) takes levels 0 to 3 and skips logFine (4).
        for (TLoggerHandler* handler : Handlers())
            if (handler->Level() >= static_cast<int32_t>(ALevel) && handler->Active())
                handler->Notify(line);
    } catch (...) {
        // Logging never fails its caller; the message is lost.
    }
}

void TLogger::RegisterHandler(TLoggerHandler* AHandler)
{
    const std::lock_guard<std::recursive_mutex> guard(LogLock());
    Handlers().push_back(AHandler);
}

void TLogger::UnregisterHandler(TLoggerHandler* AHandler)
{
    const std::lock_guard<std::recursive_mutex> guard(LogLock());
    auto& handlers = Handlers();
    // Removes every entry of the handler, so one registered twice leaves no pointer behind.
    handlers.erase(std::remove(handlers.begin(), handlers.end(), AHandler), handlers.end());
}

int32_t TLogger::GetMainLevel()
{
    return MainLevel;
}

void TLogger::SetMainLevel(int32_t ALevel)
{
    MainLevel = ALevel;
}

TLoggerHandler::TLoggerHandler(int32_t ALevel) : _level(ALevel)
{
    // FActive is already false here, so LogMessage calls no virtual method on the handler before
    // it is activated.
    TLogger::RegisterHandler(this);
}

TLoggerHandler::~TLoggerHandler()
{
    TLogger::UnregisterHandler(this);
}
