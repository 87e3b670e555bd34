// Where a command-line command writes: the handles its caller redirected (a pipe of a monitoring
// agent, a file of a scheduled task), else the console of the process that started the program.
// The Server Manager is a windowed program, so it has no console of its own.
#pragma once

#include <windows.h>

#include <string>

class TConsoleOutput {
public:
    TConsoleOutput();
    TConsoleOutput(const TConsoleOutput&) = delete;
    TConsoleOutput& operator=(const TConsoleOutput&) = delete;
    ~TConsoleOutput();

    // UTF-8 text to standard output, or to standard error.
    void Out(const std::string& text) const { Write(_out, text); }
    void Err(const std::string& text) const { Write(_err, text); }

private:
    static void Write(HANDLE handle, const std::string& text);
    HANDLE _out = nullptr;
    HANDLE _err = nullptr;
    HANDLE _console = nullptr;
};
