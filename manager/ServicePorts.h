// The TCP ports each of the installation's services listens on: checked for other holders
// before a start, probed for an answer after it.
#pragma once

#include "JavaPortInfoUnit.h"
#include "ReadinessProbe.h"

#include <string>
#include <vector>

struct TServicePort {
    // What the port is for: "HTTP", "HTTPS", "AJP", "shutdown", "PostgreSQL".
    std::string Role;
    int Port;
    TProbeKind Kind;
    // Whether a probe asks it for an answer; the others are only checked for holders.
    bool Probe;
};

// The web service's ports in server.xml: HTTP when enabled, HTTPS when enabled (both probed),
// every AJP connector and the shutdown port (neither probed: they speak no protocol we ask).
std::vector<TServicePort> WebServicePorts(const TServerXmlInfo& serverXml);
// The database service's port, probed with PostgreSQL's SSLRequest.
std::vector<TServicePort> DatabaseServicePorts(int postgresPort);

// The ports of service `index` (0 web, 1 database) as the installation's files set them now:
// server.xml, or postgresql.conf of the pgsql service's data folder. Empty for another index.
// Windows only.
std::vector<TServicePort> ServicePortsOf(int index);
