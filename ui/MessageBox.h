// Message boxes that any thread may show: on the window thread they are owned
// by the active window, elsewhere they stand alone in front of the others.
#pragma once

#include <windows.h>

#include <string>

int ShowMessageBox(const std::wstring& text, const std::wstring& caption, UINT flags);
