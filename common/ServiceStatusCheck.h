// The Server Manager's status check of its services, repeated every few seconds.
#pragma once

#include "ServicePolling.h"
#include "WinHandles.h"

#include <optional>
#include <string>
#include <vector>

// The status check of a few local services, repeated every few seconds: one listing of the
// service manager per check, through a connection kept between checks, where a query per
// service would open the manager and the service each time (each a round trip to the
// service manager, some milliseconds apiece under Wine).
class TServiceStatusCheck {
public:
    explicit TServiceStatusCheck(std::vector<std::string> names) : _names(std::move(names)) {}
    // Each named service's snapshot, in the names' order: installed when the manager lists it,
    // as IsServiceInstalled says; its state and process as the listing gives them. A lost
    // connection is opened again once; when the manager still cannot be listed, every
    // service reads as not installed, as IsServiceInstalled says when it cannot open the manager.
    std::vector<TServiceSnapshot> Query();

private:
    std::optional<std::vector<TListedService>> List();
    std::vector<std::string> _names;
    unique_schandle _manager;
};
