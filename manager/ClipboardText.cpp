/*
 * Copies the text into a global memory block before opening the clipboard, so a failed allocation
 * leaves the clipboard's old contents alone.
 */
#include "ClipboardText.h"

#include "WinText.h"

#include <cstring>

bool CopyTextToClipboard(HWND owner, const std::wstring& text, std::wstring& error)
{
    // The extra unit is the terminating null that CF_UNICODETEXT needs: "ab" takes 3 units, 6
    // bytes.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) {
        error = SystemErrorText(GetLastError());
        return false;
    }
    void* data = GlobalLock(memory);
    if (!data) {
        error = SystemErrorText(GetLastError());
        GlobalFree(memory);
        return false;
    }
    std::memcpy(data, text.c_str(), bytes);
    GlobalUnlock(memory);
    if (!OpenClipboard(owner)) {
        error = SystemErrorText(GetLastError());
        GlobalFree(memory);
        return false;
    }
    // The clipboard owns the memory once SetClipboardData took it.
    const bool ok = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, memory);
    if (!ok) {
        // Read before GlobalFree and CloseClipboard, which could overwrite the error code.
        error = SystemErrorText(GetLastError());
        GlobalFree(memory);
    }
    CloseClipboard();
    return ok;
}
