// The status of both services as "/status" prints it, as text for people and as JSON for
// monitoring agents, and the exit code that sums it up.
#pragma once

#include "ResourceStrings.h"

#include <string>
#include <vector>

struct TPortStatus {
    std::string Role;
    int Port = 0;
    // Whether the port was asked at all (a stopped service's ports are not).
    bool Probed = false;
    bool Answered = false;
    // Why it did not answer.
    std::string Problem;
};

struct TServiceStatus {
    // The Windows service name.
    std::string Name;
    // "web" or "db", the names the commands take.
    std::string Role;
    // 1 stopped ... 7 paused as Windows reports it; -1 not installed.
    int State = -1;
    std::vector<TPortStatus> Ports;
};

// Running, with at least one port asked and every port asked answering.
bool ServiceReady(const TServiceStatus& service);
// The state's word: "running", "stopped", "not installed"...
std::string StateText(int state, const TResourceStrings& strings);
// One line per service: its name, state, and each port with whether it answers.
std::string StatusText(const std::vector<TServiceStatus>& services, const TResourceStrings& strings);
// {"ok":…,"services":[{"name":…,"role":…,"state":…,"stateCode":…,"ready":…,"ports":[…]}]}; fixed
// English keys and state words, since programs read it.
std::string StatusJson(const std::vector<TServiceStatus>& services);
// ecSuccess when every service is ready, else ecFailure.
int StatusExitCode(const std::vector<TServiceStatus>& services);

// `text` as a JSON string literal, quotes included.
std::string JsonString(const std::string& text);
