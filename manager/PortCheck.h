// What the listeners found on a service's ports mean before it starts.
#pragma once

#include "ResourceStrings.h"
#include "ServicePorts.h"

#include <string>
#include <vector>

// Process 4 is the system: on Windows its listeners are the kernel's HTTP listener (HTTP.sys),
// which IIS and programs registered through it share.
constexpr unsigned long SystemProcessId = 4;

// One process listening on a port.
struct TPortOwner {
    unsigned long ProcessId = 0;
    // The program file; empty when it could not be learnt.
    std::string ProgramPath;
    // The program could not be asked (a protected process): the path is not known for that reason.
    bool AccessDenied = false;
    // The services this process runs, by name; empty when it runs none.
    std::vector<std::string> Services;
};

struct TPortHolders {
    TServicePort Port;
    std::vector<TPortOwner> Owners;
};

// The ports held by some process other than the service's own (`serviceProcessId`, 0 when it
// does not run), with only those other owners. A port the service itself holds is no conflict,
// nor, while it runs, one whose holder the system does not name.
std::vector<TPortHolders> ForeignHolders(const std::vector<TPortHolders>& found, unsigned long serviceProcessId);

// One owner in plain words: the program and its process id and services, or the system's HTTP
// listener with how to find who registered there.
std::string DescribeOwner(const TPortOwner& owner, const TResourceStrings& strings);

// Who holds a port, in plain words: "free" when nobody, else each owner.
std::string DescribeHolders(const std::vector<TPortOwner>& owners, const TResourceStrings& strings);

// The question before starting `serviceText` while other programs hold its ports: each port with
// its role and its holders, then whether to go on. Empty when `foreign` is empty.
std::string PortQuestionText(const std::string& serviceText, const std::vector<TPortHolders>& foreign,
                             const TResourceStrings& strings);
