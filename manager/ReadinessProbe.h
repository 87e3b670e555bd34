// Whether a server really answers on a local TCP port: a service the control manager reports
// running may still be loading, or may never open its port at all.
#pragma once

#include <string>

enum TProbeKind { pkHttp, pkHttps, pkPostgres };

struct TProbeResult {
    bool Answered = false;
    // Why there was no answer (refused, timed out, closed without a reply), in plain words;
    // empty when the server answered.
    std::string Problem;
};

// Connects to 127.0.0.1:`port` and speaks as `kind` expects: an HTTP request answered by any
// status line; a TLS handshake through the system's schannel that completes (the certificate is
// not judged: a self-signed one is normal here); a PostgreSQL SSLRequest answered by any byte.
// Gives up after `timeoutMs` in all. Never throws; safe on any thread.
TProbeResult ProbePort(TProbeKind kind, int port, int timeoutMs);
