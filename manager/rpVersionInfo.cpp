#include "rpVersionInfo.h"

#include "SystemFunction.h"

#include <windows.h>

#include <vector>

TrpVersionInfo::TrpVersionInfo()
{
    static const wchar_t* const names[] = {L"CompanyName",   L"FileDescription", L"FileVersion",
                                           L"InternalName",  L"LegalCopyright",  L"LegalTradeMark",
                                           L"OriginalFileName", L"ProductName", L"ProductVersion",
                                           L"Comments"};
    // VERSION.dll is no KnownDLL: imported, it would be looked for beside the program first.
    static const auto infoSize =
        SystemFunction<decltype(&GetFileVersionInfoSizeW)>(L"version.dll", "GetFileVersionInfoSizeW");
    static const auto info = SystemFunction<decltype(&GetFileVersionInfoW)>(L"version.dll", "GetFileVersionInfoW");
    static const auto query = SystemFunction<decltype(&VerQueryValueW)>(L"version.dll", "VerQueryValueW");
    if (!infoSize || !info || !query)
        return;
    wchar_t file[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, file, MAX_PATH);
    DWORD handle = 0;
    const DWORD size = infoSize(file, &handle);
    if (size == 0)
        return;
    std::vector<unsigned char> data(size);
    if (!info(file, 0, size, data.data()))
        return;
    for (size_t i = 0; i < FVersionInfo.size(); ++i) {
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904E4\\") + names[i];
        wchar_t* value = nullptr;
        UINT length = 0;
        if (query(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) && value)
            FVersionInfo[i].assign(value, length > 0 && value[length - 1] == L'\0' ? length - 1 : length);
    }
}
