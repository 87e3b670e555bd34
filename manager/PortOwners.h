// Who listens on the installation's ports: the processes behind the system's TCP listeners.
#pragma once

#include "PortCheck.h"
#include "PortFacts.h"
#include "ServicePorts.h"

#include <string>
#include <vector>

// The processes listening on each of `ports` (IPv4 and IPv6, each process once per port), with
// their program files and the services they run. A port nobody listens on has no owners. When the
// system's listener table cannot be read at all, `error` is set to its code and nothing is listed.
std::vector<TPortHolders> FindPortHolders(const std::vector<TServicePort>& ports, unsigned long& error);

// The process the service `name` runs in; 0 when it does not run or cannot be asked.
unsigned long ServiceProcessIdOf(const std::wstring& name);

// Every port of both services with its holders and, when `probe` is set, whether it answers
// (a short probe each), for the diagnostics report.
std::vector<TPortFact> GatherPortFacts(bool probe);
