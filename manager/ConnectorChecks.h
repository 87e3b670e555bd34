// The settings dialog's decisions about the connectors before a save: ports that cannot work,
// ports worth probing, a keystore that must exist, and whether server.xml is to be touched at all.
#pragma once

#include "ConnectorEdit.h"
#include "JavaPortInfoUnit.h"
#include "SettingsValidation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A port the save refuses: the field, the port and the message (its "%d" is the port).
struct TPortConflict {
    TSettingsField Field;
    int32_t Port;
    const char* TextKey;
    const char* DefaultText;
};

// The first of the HTTP and (when enabled) HTTPS port that Tomcat itself already uses for something
// else in this server.xml: its shutdown port (-1 and 0 mean none) or another connector, AJP included.
// Ports that are not whole numbers are left to ValidateSettingsValues. Empty when both are free.
std::optional<TPortConflict> FindPortConflict(const TConnectorSettings& wanted, const TServerXmlInfo& loaded);

// The ports to probe for another listener: only those that differ from the loaded ones, since the
// running Tomcat itself listens on those.
std::vector<int32_t> PortsToProbe(const TConnectorSettings& wanted, const TJavaPortInfo& loaded);

// Whether the keystore must be shown to exist before the save: HTTPS switched on, or its keystore
// file changed while it stays on.
bool KeystoreNeedsCheck(const TConnectorSettings& wanted, const TServerXmlInfo& loaded);

// The keystore file as Tomcat opens it: a relative path (not starting with a separator or a drive)
// is taken relative to Tomcat's base folder `tomcatFolder` (with its trailing separator).
std::string KeystorePathIn(const std::string& tomcatFolder, const std::string& keystoreFile);

// Whether the save has anything to write to server.xml: false when the ports, the HTTPS switch and
// (while it is on) the keystore equal what was loaded, so the file is not touched at all.
bool ConnectorsChanged(const TConnectorSettings& wanted, const TServerXmlInfo& loaded);
