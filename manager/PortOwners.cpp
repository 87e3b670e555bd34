/*
 * Finds out from Windows which processes listen on the installation's ports, and combines that
 * with probes into facts for a report. FindPortHolders reads the IPv4 and IPv6 listener tables
 * into one map, then looks up the program and services of each process it meets. GatherPortFacts
 * runs the whole chain for each service: ServicePortsOf reads the configured ports,
 * FindPortHolders the owners, DescribeHolders words them and ProbePort tests for an answer. No
 * result is cached between calls, so each call sees the system as it is then.
 */
#include "PortOwners.h"

#include "PostgresConf.h"
#include "ProgramFiles.h"
#include "ResourceStrings.h"
#include "StatusView.h"
#include "SystemFunction.h"
#include "WinHandles.h"
#include "WinText.h"

// Winsock before the helper API, which would otherwise bring in the old socket header.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <map>
#include <memory>
#include <optional>
#include <set>

namespace {
// The time each port of the diagnostics report gets to answer.
constexpr int FactProbeTimeoutMs = 2000;

// The listener table of one address family: a port (host order) to the processes listening on it.
DWORD AddListeners(ULONG family, std::map<int, std::set<unsigned long>>& listeners)
{
    // Looked up once, on the first call; the static keeps the result, a failed lookup included.
    static const auto getExtendedTcpTable =
        SystemFunction<decltype(&GetExtendedTcpTable)>(L"iphlpapi.dll", "GetExtendedTcpTable");
    if (!getExtendedTcpTable)
        return ERROR_PROC_NOT_FOUND;
    DWORD size = 0;
    DWORD result = ERROR_INSUFFICIENT_BUFFER;
    std::unique_ptr<unsigned char[]> buffer;
    // The table can grow between the size query and the read: ask again while it does.
    for (int attempt = 0; attempt < 5 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        // The first pass has size 0 and hands over no buffer, so the call just reports the size it
        // needs. Later passes allocate that size. If the table outgrows the buffer on all five
        // passes, ERROR_INSUFFICIENT_BUFFER is returned to the caller.
        buffer.reset(size ? new unsigned char[size] : nullptr);
        result = getExtendedTcpTable(buffer.get(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
    }
    if (result != NO_ERROR)
        return result;
    if (family == AF_INET) {
        const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.get());
        // The port sits in the low 16 bits in network byte order: 8080 (0x1F90) reads as 0x901F on
        // a little-endian machine until ntohs swaps it. The set keeps a process once even when it
        // listens on several addresses or, as both families fill the same map, on IPv4 and IPv6.
        for (DWORD i = 0; i < table->dwNumEntries; ++i)
            listeners[ntohs(static_cast<u_short>(table->table[i].dwLocalPort))].insert(table->table[i].dwOwningPid);
    } else {
        const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(buffer.get());
        for (DWORD i = 0; i < table->dwNumEntries; ++i)
            listeners[ntohs(static_cast<u_short>(table->table[i].dwLocalPort))].insert(table->table[i].dwOwningPid);
    }
    return NO_ERROR;
}

// The running services by process.
std::map<unsigned long, std::vector<std::string>> ServicesByProcess()
{
    std::map<unsigned long, std::vector<std::string>> services;
    // Without access to the service manager the map stays empty, and the owners are then described
    // without services.
    const unique_schandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager)
        return services;
    DWORD needed = 0, count = 0, resume = 0;
    std::unique_ptr<unsigned char[]> buffer;
    DWORD size = 0;
    for (;;) {
        // The first pass, with no buffer, fails with ERROR_MORE_DATA and a count of 0, so the loop
        // over the entries does nothing. The resume handle must be carried over unchanged from
        // pass to pass: each call goes on where the last one stopped, so a service is not listed
        // twice.
        const BOOL ok = EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_ACTIVE,
                                              buffer.get(), size, &needed, &count, &resume, nullptr);
        if (!ok && GetLastError() != ERROR_MORE_DATA)
            return services;
        const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.get());
        // One process can host several services, hence a list per process. The names point into
        // the buffer and are converted before it is replaced.
        for (DWORD i = 0; i < count; ++i)
            if (entries[i].ServiceStatusProcess.dwProcessId != 0)
                services[entries[i].ServiceStatusProcess.dwProcessId].push_back(WideToUtf8(entries[i].lpServiceName));
        if (ok)
            return services;
        // The needed size covers the entries still to come. Doubling is the way forward when that
        // size is no larger than the present buffer.
        size = needed > size ? needed : size * 2;
        buffer.reset(new unsigned char[size]);
    }
}

// Fills in as much as can be learnt about one process. A lookup that fails leaves its field empty
// rather than dropping the owner, so a listener is reported even if its program stays unknown.
TPortOwner OwnerOf(unsigned long processId, const std::map<unsigned long, std::vector<std::string>>& services)
{
    TPortOwner owner;
    owner.ProcessId = processId;
    if (const auto found = services.find(processId); found != services.end())
        owner.Services = found->second;
    // Neither number is worth opening: 0 means no known process, and DescribeOwner has its own
    // wording for the system process.
    if (processId == 0 || processId == SystemProcessId)
        return owner;
    // The limited query right is enough for the image path and is granted for more processes than
    // the full one. A process that ended since the table was read also fails here, but without
    // AccessDenied.
    const unique_handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process) {
        owner.AccessDenied = GetLastError() == ERROR_ACCESS_DENIED;
        return owner;
    }
    // Room for the longest path Windows allows. The length goes in as the buffer's capacity and
    // comes back as the characters written without the terminator, which is why the path is cut to
    // it.
    std::wstring path(32768, L'\0');
    DWORD length = static_cast<DWORD>(path.size());
    if (QueryFullProcessImageNameW(process.get(), 0, path.data(), &length))
        owner.ProgramPath = WideToUtf8(path.substr(0, length));
    else
        owner.AccessDenied = GetLastError() == ERROR_ACCESS_DENIED;
    return owner;
}

// The pgsql service's command line; empty when it is not installed or cannot be asked.
std::string ServiceCommandLine(const std::wstring& name)
{
    const unique_schandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return {};
    const unique_schandle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_CONFIG));
    if (!service)
        return {};
    DWORD needed = 0;
    // Meant to fail: it is called for the size alone.
    QueryServiceConfigW(service.get(), nullptr, 0, &needed);
    if (needed == 0)
        return {};
    // A byte buffer rather than a plain structure, because the strings follow the structure in the
    // same block. The command line points into it and so is converted before the buffer goes.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[needed]);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.get());
    if (!QueryServiceConfigW(service.get(), config, needed, &needed) || !config->lpBinaryPathName)
        return {};
    return WideToUtf8(config->lpBinaryPathName);
}

// A small text file's bytes; nothing when it cannot be opened or read whole.
std::optional<std::string> ReadSmallFile(const std::wstring& path)
{
    // Sharing for writing lets the file be read while another program has it open for changes.
    const HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports failure with this value, not with null, so it is checked before the
    // handle gets an owner.
    if (opened == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const unique_handle file(opened);
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    for (;;) {
        if (!ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr))
            return std::nullopt;
        // A successful read of no bytes is the end of the file. An empty file thus gives an empty
        // string, which differs from nothing.
        if (read == 0)
            return bytes;
        bytes.append(buffer, read);
    }
}
} // namespace

// On success the result has one entry per requested port in the same order, free ports included;
// GatherPortFacts relies on this to pair the two lists by index.
std::vector<TPortHolders> FindPortHolders(const std::vector<TServicePort>& ports, unsigned long& error)
{
    std::map<int, std::set<unsigned long>> listeners;
    error = AddListeners(AF_INET, listeners);
    // A machine without IPv6 has no table for it; that is no failure.
    static_cast<void>(AddListeners(AF_INET6, listeners));
    std::vector<TPortHolders> holders;
    if (error != NO_ERROR)
        return holders;
    std::map<unsigned long, std::vector<std::string>> services;
    bool servicesRead = false;
    for (const TServicePort& port : ports) {
        TPortHolders entry{port, {}};
        if (const auto found = listeners.find(port.Port); found != listeners.end()) {
            // The services are enumerated at most once per call, and not at all when the ports are
            // free.
            if (!servicesRead) {
                services = ServicesByProcess();
                servicesRead = true;
            }
            for (unsigned long processId : found->second)
                entry.Owners.push_back(OwnerOf(processId, services));
        }
        holders.push_back(entry);
    }
    return holders;
}

unsigned long ServiceProcessIdOf(const std::wstring& name)
{
    const unique_schandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return 0;
    const unique_schandle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_QUERY_STATUS));
    if (!service)
        return 0;
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof(status),
                              &needed))
        return 0;
    // A service that is starting or stopping still has its process and reports it. ForeignHolders
    // takes the 0 of a stopped service to mean that no listener can be its own.
    return status.dwCurrentState == SERVICE_STOPPED ? 0 : status.dwProcessId;
}

std::vector<TServicePort> ServicePortsOf(int index)
{
    const std::string managerFolder = WideToUtf8(ProgramFolder());
    if (index == 0)
        return WebServicePorts(ReadServerXmlInfo(managerFolder + "..\\tomcat\\conf\\server.xml"));
    if (index != 1)
        return {};
    const std::string confPath = PostgresConfPath(ServiceCommandLine(Utf8ToWide(ServiceNames[1])), managerFolder);
    // Without a readable postgresql.conf the server listens where it always does.
    const std::optional<std::string> text = ReadSmallFile(Utf8ToWide(confPath));
    return DatabaseServicePorts(text ? ReadPostgresPort(*text, AppStrings()).Port : DefaultPostgresPort);
}

// The probes run one after another, so a call can block for up to FactProbeTimeoutMs for each port
// that is probed.
std::vector<TPortFact> GatherPortFacts(bool probe)
{
    std::vector<TPortFact> facts;
    for (int index = 0; index < ServiceCount; ++index) {
        const std::vector<TServicePort> ports = ServicePortsOf(index);
        unsigned long error = 0;
        const std::vector<TPortHolders> holders = FindPortHolders(ports, error);
        for (size_t i = 0; i < ports.size(); ++i) {
            TPortFact fact;
            fact.Service = ServiceNames[static_cast<size_t>(index)];
            fact.Role = ports[i].Role;
            fact.Port = ports[i].Port;
            // The error is tested first because the list of holders is empty then, and indexing it
            // would read past its end.
            fact.Holder = error != NO_ERROR ? WideToUtf8(SystemErrorText(error))
                                            : DescribeHolders(holders[i].Owners, AppStrings());
            if (!probe || !ports[i].Probe) {
                fact.Readiness = AppStrings().GetString("res_port_not_probed", "not probed");
            } else {
                const TProbeResult result = ProbePort(ports[i].Kind, ports[i].Port, FactProbeTimeoutMs);
                fact.Readiness = result.Answered ? AppStrings().GetString("res_port_answering", "answering")
                                                 : AppStrings().GetString("res_port_not_answering", "not answering: ") +
                                                       result.Problem;
            }
            facts.push_back(fact);
        }
    }
    return facts;
}
