#include "LoggerUtilsUnit.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

std::string GetLoggingPropertiesPath(const std::string& programFolder, const TResourceStrings& strings)
{
    return programFolder + strings.GetString("res_log_file_path",
                                             "\\..\\tomcat\\webapps\\kestrin\\WEB-INF\\classes\\logging.properties");
}

bool HasLogManagerOption(const std::vector<std::string>& options)
{
    const std::string_view wanted = LogManagerOption;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::any_of(options.begin(), options.end(), [&](std::string_view option) {
        while (!option.empty() && static_cast<unsigned char>(option.front()) <= 32)
            option.remove_prefix(1);
        while (!option.empty() && static_cast<unsigned char>(option.back()) <= 32)
            option.remove_suffix(1);
        return option.size() == wanted.size() && std::equal(option.begin(), option.end(), wanted.begin(),
                                                            [&](char a, char b) { return lower(a) == lower(b); });
    });
}

std::string LoggingPropertiesBytes(const TResourceStrings& strings, const TPlatformText& text)
{
    const std::string logName = strings.GetString("res_log_name", "kestrin");
    const std::string properties = "handlers = org.apache.juli.FileHandler\n\r"
                                   "org.apache.juli.FileHandler.level = FINEST\n\r"
                                   "org.apache.juli.FileHandler.directory = ${catalina.base}/logs\n\r"
                                   "org.apache.juli.FileHandler.prefix = " +
                                   logName +
                                   ".\n\r"
                                   "org.apache.juli.FileHandler.formatter = java.util.logging.SimpleFormatter\n\r"
                                   "com.quenmoor.level=FINEST\r\n";
    return text.Utf8ToAnsi(properties);
}

TLoggingFile LoggingFileAt(const std::string& propertiesPath, const TResourceStrings& strings,
                           const TPlatformText& text)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path = fs::u8path(propertiesPath);
    const fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_type::not_found)
        return lfNone;
    if (ec || status.type() != fs::file_type::regular)
        return lfCustom;
    const std::string ours = LoggingPropertiesBytes(strings, text);
    const uintmax_t size = fs::file_size(path, ec);
    if (ec || size != ours.size())
        return lfCustom;
    std::ifstream file(path, std::ios::binary);
    std::string bytes(ours.size(), '\0');
    if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) || bytes != ours)
        return lfCustom;
    return lfOurs;
}

bool IsDebugModeFor(const std::vector<std::string>& options, TLoggingFile file)
{
    return HasLogManagerOption(options) && file == lfOurs;
}

bool SetDebugModeAt(const std::string& propertiesPath, bool on, const TResourceStrings& strings,
                    const TPlatformText& text)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path = fs::u8path(propertiesPath);
    const TLoggingFile existing = LoggingFileAt(propertiesPath, strings, text);
    // The administrator's own configuration is neither replaced nor deleted.
    if (existing == lfCustom)
        return false;
    if (!on)
        return existing == lfOurs && fs::remove(path, ec) && !ec;
    const std::string bytes = LoggingPropertiesBytes(strings, text);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        // A cut-off configuration would switch the logging on half-made.
        fs::remove(path, ec);
        return false;
    }
    return true;
}
