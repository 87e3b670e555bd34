// The web application's debug logging as the settings dialog switches it: the
// Procrun JVM options read from the registry and the logging configuration file.
#pragma once

// Debug mode as it stands: on when the service's JVM options select the per-application log
// manager and the configuration file this program writes is in place; Custom when another
// logging configuration is there, which the switch must leave alone.
struct TDebugModeState {
    bool On = false;
    bool Custom = false;
};

// Throws ERegistryError when the options cannot be read.
TDebugModeState DebugModeState();
// DebugModeState().On.
bool IsDebugMode();
// Writes (on) or deletes (off) the program's own logging configuration file; false when that
// fails or a custom configuration is in place (which is never touched).
bool SetDebugMode(bool on);
