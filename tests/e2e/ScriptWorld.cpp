#include "ScriptWorld.h"

#include "TestSupport.h"
#include "WinText.h"

#include <windows.h>

#include <sstream>

namespace {
const wchar_t MarkerKey[] = L"SOFTWARE\\KestrinScriptView";

void SetMarker(REGSAM view, const wchar_t* value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, MarkerKey, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, L"View", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                             static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
}
} // namespace

TScriptViewMarker::TScriptViewMarker()
{
    SetMarker(KEY_WOW64_32KEY, L"32");
    SetMarker(KEY_WOW64_64KEY, L"64");
}

TScriptViewMarker::~TScriptViewMarker()
{
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, MarkerKey, KEY_WOW64_32KEY, 0);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, MarkerKey, KEY_WOW64_64KEY, 0);
}

std::string RecordScriptWorld(const std::wstring& record)
{
    const std::string file = "\"" + WideToUtf8(record) + "\"";
    return "> " + file + " echo arch=%PROCESSOR_ARCHITECTURE%\r\n" + ">> " + file +
           " echo programs=%ProgramFiles%\r\n" + "reg query \"HKLM\\SOFTWARE\\KestrinScriptView\" /v View >> " +
           file + " 2>&1\r\n";
}

::testing::AssertionResult SawThe32BitWorld(const std::wstring& record)
{
    const std::string seen = ReadWholeFile(record);
    // reg.exe writes "    View    REG_SZ    32": the value is the line's last word.
    std::string view;
    std::istringstream lines(seen);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("REG_SZ") == std::string::npos)
            continue;
        std::istringstream words(line);
        for (std::string word; words >> word;)
            view = word;
    }
    if (seen.find("arch=x86\r\n") == std::string::npos ||
        seen.find("programs=C:\\Program Files (x86)\r\n") == std::string::npos || view != "32")
        return ::testing::AssertionFailure() << "the script saw (registry view \"" << view << "\"):\n" << seen;
    return ::testing::AssertionSuccess();
}
