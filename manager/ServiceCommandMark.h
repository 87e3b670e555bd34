// Which commands of ours act on a service, so the watcher does not take a stop it sees for a
// stop on its own. Shared by every Server Manager process of the machine: a tray instance also
// knows the stops and starts of the command line, run by a script perhaps in another session.
#pragma once

#include <windows.h>

#include <string>

// The index (0 web, 1 database) of a Windows service name, any letter case; -1 for others.
int ServiceIndexOf(const std::wstring& serviceName);

// Marks a command acting on a service for the mark's whole life. A name that is none of the two
// services marks nothing. A process that ends without its destructor (killed) leaves no mark.
class TServiceCommandMark {
public:
    explicit TServiceCommandMark(const std::wstring& serviceName);
    ~TServiceCommandMark();
    TServiceCommandMark(const TServiceCommandMark&) = delete;
    TServiceCommandMark& operator=(const TServiceCommandMark&) = delete;

private:
    int _index;
    HANDLE _acting = nullptr;
};

// How many commands of any Server Manager process began on service index so far (it only grows,
// so a command that began and ended between two checks is still seen), and whether one acts on
// it now.
unsigned ServiceCommandsBegun(int index);
bool ServiceCommandActing(int index);
