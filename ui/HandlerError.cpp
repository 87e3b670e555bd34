/*
 * Shows a caught exception's message, converted from UTF-8, and waits for dismissal.
 */
#include "HandlerError.h"

#include "Application.h"
#include "WinText.h"

void ShowHandlerError(HWND owner, const std::exception& error)
{
    MessageBoxW(owner, Utf8ToWide(error.what()).c_str(), Application().Title().c_str(), MB_OK | MB_ICONERROR);
}
