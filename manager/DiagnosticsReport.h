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

// The JVM option with the value of a secret hidden: "-D<key>=<value>" (or "<key>=<value>") whose
// key holds "pass", "pwd" or "secret" in any letter case becomes "<key>=********"; others are kept.
std::string MaskSecretOption(std::string_view option);
// The report, lines ending in CR LF; texts from `strings`. Never fails.
std::string DiagnosticsReportText(const TDiagnosticsFacts& facts, const TResourceStrings& strings);
