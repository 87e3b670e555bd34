/*
 * Works out which Tomcat a folder holds and maps that version to a connector form.
 * DetectTomcatVersion tries the jar first and the release notes second; the jar route opens the
 * ZIP in memory with libzip and hands one properties entry to the same parser that takes plain
 * text. Both routes end in LeadingVersion, so a version counts only when all three numbers are
 * there. A step that finds nothing returns an empty optional, which lets the caller try its next
 * source.
 */
#include "TomcatVersion.h"

#include "ServerXml.h"

#include <zip.h>

#include <memory>
#include <vector>

namespace {
// The result is a view into `text`, so it lives only as long as the caller's buffer. Text of
// nothing but blanks gives an empty view.
std::string_view Trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(" \t\r\n\f");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\f") - first + 1);
}

// "major.minor.patch" at the start of `text`, each part decimal digits; what follows is ignored.
std::optional<TTomcatVersion> LeadingVersion(std::string_view text)
{
    int parts[3] = {};
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        const size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 6)
            parts[i] = parts[i] * 10 + (text[pos++] - '0');
        if (pos == start)
            return std::nullopt;
    }
    return TTomcatVersion{parts[0], parts[1], parts[2]};
}

// The value of `key` in a Java properties text (simple "key=value" lines, comments skipped).
std::optional<std::string_view> PropertyValue(std::string_view properties, std::string_view key)
{
    size_t pos = 0;
    while (pos < properties.size()) {
        size_t end = properties.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = properties.size();
        const std::string_view line = Trimmed(properties.substr(pos, end - pos));
        // With "\r\n" the '\n' then forms an empty line of its own, which is skipped below.
        pos = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == '!')
            continue;
        // The first '=' or ':' ends the key, and later ones belong to the value. The first line
        // with the key wins, even when its value is empty.
        const size_t separator = line.find_first_of("=:");
        if (separator != std::string_view::npos && Trimmed(line.substr(0, separator)) == key)
            return Trimmed(line.substr(separator + 1));
    }
    return std::nullopt;
}
} // namespace

std::optional<TTomcatVersion> TomcatVersionFromServerInfo(std::string_view properties)
{
    // A server.number that does not start with three parts falls through to server.info.
    if (const auto number = PropertyValue(properties, "server.number"))
        if (const auto version = LeadingVersion(*number))
            return version;
    constexpr std::string_view prefix = "Apache Tomcat/";
    if (const auto info = PropertyValue(properties, "server.info"); info && info->substr(0, prefix.size()) == prefix)
        return LeadingVersion(info->substr(prefix.size()));
    return std::nullopt;
}

std::optional<TTomcatVersion> TomcatVersionFromJar(const std::string& jarBytes)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(jarBytes.data(), jarBytes.size(), 0, &error);
    zip_error_fini(&error);
    if (!source)
        return std::nullopt;
    zip_error_init(&error);
    // Once open, the archive owns the source, and zip_discard releases both. The source reads
    // jarBytes in place, so the string has to outlive the archive.
    const std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open_from_source(source, ZIP_RDONLY, &error),
                                                                 &zip_discard);
    zip_error_fini(&error);
    if (!archive) {
        // A failed open leaves the source with the caller, so it is freed here.
        zip_source_free(source);
        return std::nullopt;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    constexpr const char* entry = "org/apache/catalina/util/ServerInfo.properties";
    // A properties file of a few hundred bytes; anything far larger is not Tomcat's.
    if (zip_stat(archive.get(), entry, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || stat.size > 65536)
        return std::nullopt;
    // Declared after the archive, so it is closed before the archive is discarded.
    const std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen(archive.get(), entry, 0), &zip_fclose);
    if (!file)
        return std::nullopt;
    std::vector<char> text(static_cast<size_t>(stat.size));
    if (zip_fread(file.get(), text.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
        return std::nullopt;
    return TomcatVersionFromServerInfo(std::string_view(text.data(), text.size()));
}

std::optional<TTomcatVersion> TomcatVersionFromReleaseNotes(std::string_view text)
{
    constexpr std::string_view marker = "Apache Tomcat Version ";
    // A marker with no version after it does not end the search; the next one is tried.
    for (size_t pos = text.find(marker); pos != std::string_view::npos; pos = text.find(marker, pos + 1))
        if (const auto version = LeadingVersion(text.substr(pos + marker.size())))
            return version;
    return std::nullopt;
}

std::optional<TTomcatVersion> DetectTomcatVersion(const std::string& tomcatFolder)
{
    if (const auto jar = serverxml::ReadFileBytes(tomcatFolder + "lib/catalina.jar"))
        if (const auto version = TomcatVersionFromJar(*jar))
            return version;
    if (const auto notes = serverxml::ReadFileBytes(tomcatFolder + "RELEASE-NOTES"))
        return TomcatVersionFromReleaseNotes(*notes);
    return std::nullopt;
}

TConnectorForm ConnectorFormFor(const std::optional<TTomcatVersion>& version)
{
    if (!version || version->Major < 7)
        return cfUnknown;
    // 8.5 and 9.0 give cfTomcat85; 7.0 and 8.0 fall through to cfTomcat80.
    if (version->Major > 8 || (version->Major == 8 && version->Minor >= 5))
        return cfTomcat85;
    return cfTomcat80;
}
