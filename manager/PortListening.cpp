#include "PortListening.h"

#include <winsock2.h>

bool IsPortInUse(int32_t port)
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return false;
    bool inUse = false;
    const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (probe != INVALID_SOCKET) {
        // Without exclusive use Windows lets a bind share a port that another socket bound with
        // SO_REUSEADDR. Its result does not matter: where the option is refused, the plain bind below
        // still sees every ordinary listener.
        BOOL exclusive = TRUE;
        static_cast<void>(setsockopt(probe, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                                     sizeof(exclusive)));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<u_short>(port));
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == SOCKET_ERROR) {
            // WSAEACCES: another socket holds the port for its exclusive use.
            const int error = WSAGetLastError();
            inUse = error == WSAEADDRINUSE || error == WSAEACCES;
        }
        closesocket(probe);
    }
    WSACleanup();
    return inUse;
}
