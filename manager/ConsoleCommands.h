// The commands for scripts: they run on the console the program was started from, touch no
// window and no single-instance guard (a tray instance may run on beside them), and end with
// an exit code that says whether they did what was asked.
#pragma once

#include "CommandLine.h"

// Runs `command` (any kind but ckWindow) to its end; returns the process's exit code.
int RunConsoleCommand(const TCommand& command);
