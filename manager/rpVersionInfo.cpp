#include "rpVersionInfo.h"

#include <windows.h>

#include <vector>

TrpVersionInfo::TrpVersionInfo()
{
    static const wchar_t* const names[] = {L"CompanyName",   L"FileDescription", L"FileVersion",
                                           L"InternalName",  L"LegalCopyright",  L"LegalTradeMark",
                                           L"OriginalFileName", L"ProductName", L"ProductVersion",
                                           L"Comments"};
    wchar_t file[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, file, MAX_PATH);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &handle);
    if (size == 0)
        return;
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(file, 0, size, data.data()))
        return;
    for (size_t i = 0; i < FVersionInfo.size(); ++i) {
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904E4\\") + names[i];
        wchar_t* value = nullptr;
        UINT length = 0;
        if (VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) && value)
            FVersionInfo[i].assign(value, length > 0 && value[length - 1] == L'\0' ? length - 1 : length);
    }
}
