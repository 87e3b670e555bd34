// What the Server Manager was asked to do on its command line: show its window (with or without
// "/background", or the language export), or one command for scripts that runs on the console
// it was started from and ends with an exit code.
#pragma once

#include "ResourceStrings.h"

#include <string>
#include <vector>

enum TCommandKind { ckWindow, ckHelp, ckStatus, ckStart, ckStop, ckRestart, ckBackup, ckDiagnostics, ckUsage };

// The services a start, stop or restart acts on.
enum TServiceChoice { scAll, scWeb, scDatabase };

struct TCommand {
    TCommandKind Kind = ckWindow;
    // "/status /json": the status as JSON for monitoring agents.
    bool Json = false;
    TServiceChoice Services = scAll;
    // The file of "/backup" and "/diagnostics", as given.
    std::string File;
    // Why the arguments were refused (ckUsage), in the string table's words.
    std::string Problem;
};

// Exit codes of a command: done; not done or not as asked (a service down, a backup that failed);
// arguments that make no command.
constexpr int ecSuccess = 0;
constexpr int ecFailure = 1;
constexpr int ecUsage = 2;

// `args` are the arguments after the program's name, UTF-8. Switches are compared without regard
// to case. A first argument that is none of the commands leaves the program as it always was:
// its window, with "/background" and the language export keeping their meaning; wrong arguments
// to a command give ckUsage with the reason.
TCommand ParseCommandLine(const std::vector<std::string>& args, const TResourceStrings& strings);

// The text "/?" prints: every command with its arguments and the exit codes.
std::string CommandLineUsage(const TResourceStrings& strings);
