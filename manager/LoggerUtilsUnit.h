// The web application's debug logging: a Java logging configuration beside its
// classes, honoured only while the service's JVM options select the per-application
// log manager. The registry read stays with the caller; these are the rules and the file.
#pragma once

#include "PlatformText.h"
#include "ResourceStrings.h"

#include <string>
#include <vector>

// The Procrun value (HKEY_LOCAL_MACHINE, 32-bit view) that holds the JVM options, one a string.
constexpr const char* JvmOptionsValuePath =
    "SOFTWARE\\Apache Software Foundation\\Procrun 2.0\\Tomcat8\\Parameters\\Java\\Options";
// The JVM option that makes Tomcat read a web application's own logging configuration.
constexpr const char* LogManagerOption = "-Djava.util.logging.manager=org.apache.juli.ClassLoaderLogManager";

// `programFolder` (with its trailing separator) followed by the text of `res_log_file_path`.
std::string GetLoggingPropertiesPath(const std::string& programFolder, const TResourceStrings& strings);

// Whether some option, trimmed of codes up to 32 and ignoring ASCII letter case, is LogManagerOption.
bool HasLogManagerOption(const std::vector<std::string>& options);

// The configuration file's exact bytes: six lines with LF CR between them and CR LF at the end,
// the log name from `res_log_name`, in the ANSI code page of `text`.
std::string LoggingPropertiesBytes(const TResourceStrings& strings, const TPlatformText& text);

// What stands at the configuration file's path: nothing, the file this program writes (byte for
// byte LoggingPropertiesBytes with today's log name), or anything else (another text, a folder,
// a file that cannot be read), which belongs to the administrator and is never touched.
enum TLoggingFile { lfNone, lfOurs, lfCustom };
TLoggingFile LoggingFileAt(const std::string& propertiesPath, const TResourceStrings& strings,
                           const TPlatformText& text);

// Debug mode is on when the option is set and our own configuration file (UTF-8 path) is in place.
bool IsDebugModeFor(const std::vector<std::string>& options, TLoggingFile file);

// On: writes the configuration file where there is none or ours; off: deletes ours. False when
// that fails (a missing folder, no rights; off also when there was no file of ours) and whenever
// a custom file is in place, which is left exactly as it is. A failed write leaves no file.
bool SetDebugModeAt(const std::string& propertiesPath, bool on, const TResourceStrings& strings,
                    const TPlatformText& text);
