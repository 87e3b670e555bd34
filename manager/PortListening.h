// Whether another program already listens on a TCP port of this machine.
#pragma once

#include <cstdint>

// True when a TCP socket cannot be bound to 0.0.0.0:`port` because another socket holds the port.
// A check that cannot be made (Winsock unavailable) reads as free: it only ever leads to a warning.
bool IsPortInUse(int32_t port);
