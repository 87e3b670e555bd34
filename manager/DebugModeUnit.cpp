/*
 * Reads and switches the web application's debug logging; reading and writing go through the same
 * properties path, so both work on the same file.
 */
#include "DebugModeUnit.h"

#include "LoggerUtilsUnit.h"
#include "MegaUtils.h"
#include "UtilsUnit.h"
#include "WinText.h"

namespace {
std::string PropertiesPath()
{
    return GetLoggingPropertiesPath(WideToUtf8(ProgramFolder()), AppStrings());
}
} // namespace

TDebugModeState DebugModeState()
{
    std::vector<std::string> options;
    for (const std::wstring& option : ReadRegMultiString(Utf8ToWide(JvmOptionsValuePath), HKEY_LOCAL_MACHINE, false))
        options.push_back(WideToUtf8(option));
    const TLoggingFile file = LoggingFileAt(PropertiesPath(), AppStrings(), SystemText());
    // Custom depends on the file alone, whatever the JVM options say.
    return {IsDebugModeFor(options, file), file == lfCustom};
}

bool IsDebugMode()
{
    return DebugModeState().On;
}

bool SetDebugMode(bool on)
{
    return SetDebugModeAt(PropertiesPath(), on, AppStrings(), SystemText());
}
