/*
 * Tests whether a server on this machine answers on a port in the protocol expected there.
 * ProbePort sets one deadline and connects, then hands the socket to the HTTP, TLS or PostgreSQL
 * probe, each of which sends an opening message and judges what comes back. The socket does not
 * block: SendAll and ReceiveMore wait through WaitFor, so connecting, sending and receiving draw
 * on the same time budget. Failures travel up as false with a problem text already worded for the
 * user. Winsock, the socket and the TLS handles belong to objects whose destructors release them
 * on every way out.
 */
#include "ReadinessProbe.h"

#include "ResourceStrings.h"
#include "SystemFunction.h"

#include <windows.h>
#include <winsock2.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {
std::string Text(const char* key, const char* defaultValue)
{
    return AppStrings().GetString(key, defaultValue);
}

// Adds the system's code in decimal: "network error" with 10054 gives "network error (10054)". TLS
// status codes are negative as a long, so 0x80090308 shows as -2146893048.
std::string WithCode(const std::string& text, long code)
{
    char number[32];
    std::snprintf(number, sizeof(number), " (%ld)", code);
    return text + number;
}

// One Winsock session and one socket, both released however the probe ends.
class TProbeSocket {
public:
    // If Winsock does not start, the flag stays false and Connect refuses to go on.
    TProbeSocket() { _started = WSAStartup(MAKEWORD(2, 2), &_data) == 0; }
    ~TProbeSocket()
    {
        // The socket has to be closed before WSACleanup ends the session it belongs to.
        if (_socket != INVALID_SOCKET)
            closesocket(_socket);
        if (_started)
            WSACleanup();
    }
    // A copy would close the same socket and end the session a second time.
    TProbeSocket(const TProbeSocket&) = delete;
    TProbeSocket& operator=(const TProbeSocket&) = delete;

    bool Started() const { return _started; }
    // A reference, so that Connect can store the new socket here and the destructor will close it.
    SOCKET& Socket() { return _socket; }

private:
    WSADATA _data{};
    bool _started = false;
    SOCKET _socket = INVALID_SOCKET;
};

// The time left until `deadline` as select() takes it; false once it has passed.
bool Remaining(ULONGLONG deadline, timeval& left)
{
    // This counter runs from system start, so changing the clock neither shortens nor lengthens a
    // wait.
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline)
        return false;
    const ULONGLONG ms = deadline - now;
    // select() wants seconds and microseconds apart: 1500 ms become 1 and 500000.
    left.tv_sec = static_cast<long>(ms / 1000);
    left.tv_usec = static_cast<long>(ms % 1000) * 1000;
    return true;
}

// Waits until `s` can be written (`write`) or read; false with `problem` set when time runs out or the
// wait fails.
bool WaitFor(SOCKET s, bool write, ULONGLONG deadline, std::string& problem)
{
    for (;;) {
        timeval left{};
        if (!Remaining(deadline, left)) {
            problem = Text("res_probe_timeout", "no answer in time");
            return false;
        }
        // The sets are rebuilt on each pass because select() overwrites them with its answer.
        fd_set ready, failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(s, &ready);
        FD_SET(s, &failed);
        // On Windows a failed connect attempt shows up in the third set, not as writable; leaving
        // that set out would turn a refusal into a timeout. The first argument is ignored there.
        const int n = select(0, write ? nullptr : &ready, write ? &ready : nullptr, &failed, &left);
        if (n == SOCKET_ERROR) {
            problem = WithCode(Text("res_probe_socket_error", "network error"), WSAGetLastError());
            return false;
        }
        // Nothing is reported here: the next pass finds the deadline reached and words the
        // timeout, or waits out a remainder.
        if (n == 0)
            continue;
        if (FD_ISSET(s, &failed)) {
            // select() tells that the socket failed but not why; the reason is fetched from the
            // socket itself.
            int error = 0;
            int size = sizeof(error);
            if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
                error = WSAGetLastError();
            problem = error == WSAECONNREFUSED ? Text("res_probe_refused", "connection refused")
                                               : WithCode(Text("res_probe_socket_error", "network error"), error);
            return false;
        }
        return true;
    }
}

// Connects without blocking past the deadline.
bool Connect(TProbeSocket& probe, int port, ULONGLONG deadline, std::string& problem)
{
    if (!probe.Started()) {
        problem = Text("res_probe_no_winsock", "the network functions are not available");
        return false;
    }
    SOCKET& s = probe.Socket();
    // Stored through the reference at once, so the socket is closed even when one of the next
    // steps fails.
    s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    u_long nonBlocking = 1;
    // Set before connect(), which would otherwise block for as long as the system likes, whatever
    // the deadline.
    if (s == INVALID_SOCKET || ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        problem = WithCode(Text("res_probe_socket_error", "network error"), WSAGetLastError());
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
        return true;
    const int error = WSAGetLastError();
    if (error == WSAECONNREFUSED) {
        problem = Text("res_probe_refused", "connection refused");
        return false;
    }
    // WSAEWOULDBLOCK is the normal answer of a non-blocking connect: the attempt is under way, and
    // the wait below sees it finish.
    if (error != WSAEWOULDBLOCK) {
        problem = WithCode(Text("res_probe_socket_error", "network error"), error);
        return false;
    }
    if (!WaitFor(s, true, deadline, problem))
        return false;
    // A refused connection may show as writable with the error pending.
    int pending = 0;
    int size = sizeof(pending);
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &size) == 0 && pending != 0) {
        problem = pending == WSAECONNREFUSED ? Text("res_probe_refused", "connection refused")
                                             : WithCode(Text("res_probe_socket_error", "network error"), pending);
        return false;
    }
    return true;
}

// Sends the whole block or fails. The system may take just a part of it, so the pointer and the
// size move on by what was accepted. Waiting happens when the send buffer is full, not before each
// send.
bool SendAll(SOCKET s, const char* data, size_t size, ULONGLONG deadline, std::string& problem)
{
    while (size > 0) {
        const int sent = send(s, data, static_cast<int>(size), 0);
        if (sent == SOCKET_ERROR) {
            const int error = WSAGetLastError();
            if (error != WSAEWOULDBLOCK) {
                problem = WithCode(Text("res_probe_closed", "the connection was closed without a reply"), error);
                return false;
            }
            if (!WaitFor(s, true, deadline, problem))
                return false;
            continue;
        }
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// Appends what arrives next to `into`; false with `problem` set when the peer closed, the wait ran
// out or the socket failed.
bool ReceiveMore(SOCKET s, std::vector<char>& into, ULONGLONG deadline, std::string& problem)
{
    for (;;) {
        if (!WaitFor(s, false, deadline, problem))
            return false;
        char buffer[4096];
        const int got = recv(s, buffer, sizeof(buffer), 0);
        // One successful call appends between 1 and 4096 bytes, wherever the stream happened to
        // break; callers that need more call again.
        if (got > 0) {
            into.insert(into.end(), buffer, buffer + got);
            return true;
        }
        // The socket can look readable and still have nothing to give, so this goes back to
        // waiting instead of failing.
        if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK)
            continue;
        // Reached when the peer closed in good order (0 bytes) and also when recv failed.
        problem = Text("res_probe_closed", "the connection was closed without a reply");
        return false;
    }
}

TProbeResult ProbeHttp(SOCKET s, ULONGLONG deadline)
{
    TProbeResult result;
    // HEAD asks for the headers without a body. What the server thinks of the request does not
    // matter: a 404 starts with "HTTP/" too and counts as an answer.
    static const char request[] = "HEAD / HTTP/1.0\r\nHost: localhost\r\n\r\n";
    // The size leaves out the terminating null of the string, which is not part of the request.
    if (!SendAll(s, request, sizeof(request) - 1, deadline, result.Problem))
        return result;
    static const char status[] = "HTTP/";
    const size_t statusSize = sizeof(status) - 1;
    std::vector<char> reply;
    // The five bytes of "HTTP/" may arrive in pieces, and the comparison below reads all five, so
    // it must not run on a shorter reply.
    while (reply.size() < statusSize)
        if (!ReceiveMore(s, reply, deadline, result.Problem))
            return result;
    if (std::memcmp(reply.data(), status, statusSize) != 0) {
        result.Problem = Text("res_probe_not_http", "the reply is not HTTP");
        return result;
    }
    result.Answered = true;
    return result;
}

TProbeResult ProbePostgres(SOCKET s, ULONGLONG deadline)
{
    TProbeResult result;
    // SSLRequest: the length 8, then the code 80877103, both big-endian.
    static const char request[] = {0, 0, 0, 8, 0x04, static_cast<char>(0xd2), 0x16, 0x2f};
    if (!SendAll(s, request, sizeof(request), deadline, result.Problem))
        return result;
    std::vector<char> reply;
    // Any byte counts as an answer, whether the server accepts encryption, declines it or reports
    // an error. What it says is not examined, so another talkative program would pass as well.
    result.Answered = ReceiveMore(s, reply, deadline, result.Problem);
    return result;
}

// The security interface, loaded at the first HTTPS probe: loading it initialises every security
// package of the system, which a program start should not wait for. Null when it cannot load.
const SecurityFunctionTableW* SecurityFunctions()
{
    // Runs once, and a null result is kept like any other: a failed load is not tried again while
    // the program runs.
    static const SecurityFunctionTableW* const table = [] {
        const auto init = SystemFunction<INIT_SECURITY_INTERFACE_W>(L"secur32.dll", "InitSecurityInterfaceW");
        return init ? init() : nullptr;
    }();
    return table;
}

// The schannel handles of one handshake, released however it ends.
class TTlsSession {
public:
    // Keeps a reference to the function table, which has to outlive the session; the table from
    // SecurityFunctions stays for the life of the program.
    explicit TTlsSession(const SecurityFunctionTableW& security) : Security(security) {}
    ~TTlsSession()
    {
        // The flags tell which handles were really obtained; releasing one that was not would hand
        // schannel an invalid handle. The context goes before the credentials it was made with.
        if (HasContext)
            Security.DeleteSecurityContext(&Context);
        if (HasCredentials)
            Security.FreeCredentialsHandle(&Credentials);
    }
    const SecurityFunctionTableW& Security;
    CredHandle Credentials{};
    CtxtHandle Context{};
    bool HasCredentials = false;
    bool HasContext = false;
};

// Runs a TLS handshake as the client and counts its completion as the answer; no application data
// is sent. Each pass feeds schannel the bytes received so far, sends the token it produces and
// lets the status decide whether to stop, read more or go on with what is left.
TProbeResult ProbeHttps(SOCKET s, ULONGLONG deadline)
{
    TProbeResult result;
    const SecurityFunctionTableW* security = SecurityFunctions();
    if (!security) {
        result.Problem = Text("res_probe_no_tls", "TLS is not available on this computer");
        return result;
    }
    TTlsSession tls(*security);
    SCHANNEL_CRED credentials{};
    credentials.dwVersion = SCHANNEL_CRED_VERSION;
    // The server's certificate is usually self-signed here: the probe asks whether TLS is spoken,
    // not whom to trust.
    credentials.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    TimeStamp expiry;
    SECURITY_STATUS status =
        security->AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr,
                                            &credentials, nullptr, nullptr, &tls.Credentials, &expiry);
    if (status != SEC_E_OK) {
        result.Problem = WithCode(Text("res_probe_no_tls", "TLS is not available on this computer"), status);
        return result;
    }
    tls.HasCredentials = true;
    // With ISC_REQ_ALLOCATE_MEMORY schannel allocates the output token itself, so each one has to
    // be given back with FreeContextBuffer.
    const DWORD wanted = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                         ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR;
    wchar_t target[] = L"localhost";
    std::vector<char> received;
    bool needMore = false;
    for (;;) {
        // The client speaks first, so nothing is read before a context exists. Later passes read
        // when no bytes are left over or when those at hand end in the middle of a message.
        if (tls.HasContext && (received.empty() || needMore) && !ReceiveMore(s, received, deadline, result.Problem))
            return result;
        SecBuffer in[2]{};
        in[0].BufferType = SECBUFFER_TOKEN;
        in[0].pvBuffer = received.data();
        in[0].cbBuffer = static_cast<unsigned long>(received.size());
        // Schannel uses this empty second buffer to report input it did not consume.
        in[1].BufferType = SECBUFFER_EMPTY;
        SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
        SecBuffer out[1]{};
        out[0].BufferType = SECBUFFER_TOKEN;
        SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
        DWORD attributes = 0;
        // The first call gets neither a context nor input and creates the context; later calls
        // continue it.
        status = security->InitializeSecurityContextW(&tls.Credentials, tls.HasContext ? &tls.Context : nullptr, target,
                                                      wanted, 0, 0, tls.HasContext ? &inDesc : nullptr, 0, &tls.Context,
                                                      &outDesc, &attributes, &expiry);
        // Noted before anything can return, so that the session deletes the new context.
        if (!tls.HasContext && (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED))
            tls.HasContext = true;
        // Sent before the status is judged, because a token can come with success, where the
        // server still waits for it, and with a failure, as an alert. It is freed before a failed
        // send returns.
        if (out[0].pvBuffer) {
            const bool sent = out[0].cbBuffer == 0 || SendAll(s, static_cast<const char*>(out[0].pvBuffer),
                                                              out[0].cbBuffer, deadline, result.Problem);
            security->FreeContextBuffer(out[0].pvBuffer);
            if (!sent)
                return result;
        }
        if (status == SEC_E_OK) {
            result.Answered = true;
            return result;
        }
        // The bytes stay in place and the next read appends to them, as schannel needs the message
        // from its beginning.
        needMore = status == SEC_E_INCOMPLETE_MESSAGE;
        if (needMore)
            continue;
        if (status != SEC_I_CONTINUE_NEEDED && status != SEC_I_INCOMPLETE_CREDENTIALS) {
            result.Problem = WithCode(Text("res_probe_tls_failed", "the TLS handshake failed"), status);
            return result;
        }
        // The server asking for a client certificate is answered without one: try again with what
        // arrived.
        if (status == SEC_I_INCOMPLETE_CREDENTIALS)
            continue;
        // The unconsumed bytes lie at the end: of 1000 received with 200 extra, the first 800 are
        // erased. The next pass then works on those 200 without reading, which matters because the
        // server may send nothing more until it is answered.
        if (tls.HasContext && in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0)
            received.erase(received.begin(), received.end() - in[1].cbBuffer);
        else
            received.clear();
    }
}
} // namespace

// Reports every failure in the result and lets no exception out, so callers need no handler of
// their own.
TProbeResult ProbePort(TProbeKind kind, int port, int timeoutMs)
{
    try {
        // A timeout of zero or less gives a deadline that has already come, so the first wait
        // fails at once.
        const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs > 0 ? timeoutMs : 0);
        TProbeSocket probe;
        TProbeResult result;
        if (!Connect(probe, port, deadline, result.Problem))
            return result;
        switch (kind) {
        case pkHttp:
            return ProbeHttp(probe.Socket(), deadline);
        case pkHttps:
            return ProbeHttps(probe.Socket(), deadline);
        case pkPostgres:
            return ProbePostgres(probe.Socket(), deadline);
        }
        // Reached by a kind that has no case above, so that the result does not come back without
        // a reason.
        result.Problem = Text("res_probe_socket_error", "network error");
        return result;
    } catch (...) {
        // Only memory can run out here; the text is built without the table, which may need more.
        TProbeResult failed;
        failed.Problem = "out of memory";
        return failed;
    }
}
