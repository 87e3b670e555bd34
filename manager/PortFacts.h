// One port of the installation's servers as the diagnostics see it: whose it is, who holds it
// and whether it answers.
#pragma once

#include <string>

struct TPortFact {
    // "Tomcat8" or "pgsql".
    std::string Service;
    // What the port is for: "HTTP", "HTTPS", "AJP", "shutdown", "PostgreSQL".
    std::string Role;
    int Port = 0;
    // Who listens on it: "free", or the program with its process id and service, in plain words.
    std::string Holder;
    // Whether it answers a probe: "answering", "not answering: <why>", or "not probed".
    std::string Readiness;
};
