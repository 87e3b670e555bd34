// Plain text put on the clipboard.
#pragma once

#include <windows.h>

#include <string>

// Puts `text` on the clipboard as CF_UNICODETEXT, owned by `owner`. False with the system's
// text in `error` when the clipboard cannot be opened or filled.
bool CopyTextToClipboard(HWND owner, const std::wstring& text, std::wstring& error);
