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

// Debug mode is on when the option is set and the configuration file (UTF-8 path) exists.
bool IsDebugModeFor(const std::vector<std::string>& options, const std::string& propertiesPath);

// On: writes the configuration file, replacing any; off: deletes it. False when that fails
// (a missing folder, no rights; off also when there was no file). A failed write leaves no file.
bool SetDebugModeAt(const std::string& propertiesPath, bool on, const TResourceStrings& strings,
                    const TPlatformText& text);
