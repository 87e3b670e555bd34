// The one display of an error that reached a window procedure or a command handler:
// nothing may escape into the system, and nothing may end in silence.
#pragma once

#include <windows.h>

#include <exception>

// Shows the error's text in a message box owned by `owner`, captioned with the program's title.
void ShowHandlerError(HWND owner, const std::exception& error);
