// Conversions between the UTF-16 of the Win32 API and the UTF-8 or code-page
// bytes that files and pipes carry.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

std::wstring MultiByteToWide(std::string_view bytes, UINT codePage);
std::string WideToMultiByte(std::wstring_view text, UINT codePage);
inline std::wstring Utf8ToWide(std::string_view bytes) { return MultiByteToWide(bytes, CP_UTF8); }
inline std::string WideToUtf8(std::wstring_view text) { return WideToMultiByte(text, CP_UTF8); }

// Decodes a whole text file or stream: a UTF-8 or UTF-16 byte-order mark
// selects that encoding (and is dropped), otherwise the ANSI code page.
std::wstring DecodeText(std::string_view bytes);

// The system's message for an error code, without trailing spaces, line breaks and full stops.
std::wstring SystemErrorText(DWORD code);
