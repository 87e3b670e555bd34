// The web application's debug logging as the settings dialog switches it: the
// Procrun JVM options read from the registry and the logging configuration file.
#pragma once

// On when the service's JVM options select the per-application log manager and the logging
// configuration file exists. Throws ERegistryError when the options cannot be read.
bool IsDebugMode();
// Writes (on) or deletes (off) the logging configuration file; false when that fails.
bool SetDebugMode(bool on);
