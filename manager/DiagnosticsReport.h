// The plain-text diagnostics report: the programs' and the system's versions, both services'
// configuration, the ports and who holds them, the Java runtime and heap, and the last lines of
// each log. Every section is present; a fact that could not be gathered says why.
#pragma once

#include "FailureReason.h"
#include "PortFacts.h"
#include "ResourceStrings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A text fact, or why it could not be gathered.
struct TFact {
    std::optional<std::string> Value;
    std::string Missing;
};

// One service as the service control manager describes it.
struct TServiceFacts {
    std::string Name;
    // Why the service could not be described (not installed, cannot be opened); empty when it was.
    std::string Missing;
    std::string BinaryPath;
    std::string StartType;
    std::string Account;
    std::string State;
    TServiceExitCodes ExitCodes;
};

struct TDiagnosticsFacts {
    TFact ManagerVersion;
    TFact WindowsVersion;
    std::vector<TServiceFacts> Services;
    std::vector<TPortFact> Ports;
    // Procrun's Java values as the settings read them.
    TFact Jvm;
    TFact JvmMs;
    TFact JvmMx;
    std::optional<std::vector<std::string>> Options;
    std::string OptionsMissing;
    std::vector<TReasonLog> Logs;
};

// One line of the report with every secret's value replaced by "********" (what a value was, even
// whether it was empty, is not shown):
// - the value after "=" (blanks allowed around it) of every name, in options, properties, query
//   strings and values alike, that holds "pass", "pwd", "secret" or "token" in any letter case;
//   names are runs of letters, digits, "_", "." and "-"; the value runs up to where another
//   "name=" or option follows a separator (& ; , # or blanks), else to the end of the line; a
//   quoted value is masked inside its quotes;
// - the password of "scheme://user:password@host";
// - the literal after the SQL word PASSWORD ("PASSWORD 'x'").
// Words in prose ("passed", "bypass", "password was incorrect", "using password: YES") are kept.
std::string MaskSecrets(std::string_view line);
// The report, lines ending in CR LF, each through MaskSecrets; texts from `strings`. Never fails.
std::string DiagnosticsReportText(const TDiagnosticsFacts& facts, const TResourceStrings& strings);
