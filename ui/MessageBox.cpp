/*
 * Shows a message box; on the window thread the application window owns it when no window of that
 * thread is active.
 */
#include "MessageBox.h"

#include "Application.h"

int ShowMessageBox(const std::wstring& text, const std::wstring& caption, UINT flags)
{
    HWND owner = nullptr;
    if (Application().IsWindowThread()) {
        owner = GetActiveWindow();
        if (!owner)
            owner = Application().Handle();
    } else {
        flags |= MB_SETFOREGROUND | MB_TOPMOST;
    }
    return MessageBoxW(owner, text.c_str(), caption.c_str(), flags);
}
