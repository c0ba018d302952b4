// The stand-in's nexilo_zelm: the login that makes a connection, the
// logout, and the resource manager's listings. It connects only to loopback
// addresses unless NEXILO_ALLOW_REMOTE_HOSTS is "1". The connection record
// it hands out as the handle is in NexiloNetConnection.h.
#include "NexiloNetConnection.h"
#include "Wire.h"
#include "nexilo_zelm.h"

#include <string>

using NexiloNet::CloseSocket;
using NexiloNet::Exchange;
using NexiloNet::Guarded;
using NexiloNet::IsLiveConnection;
using NexiloNet::Json;
using NexiloNet::RecordConnectFailure;
using NexiloNet::RemoteHostsAllowed;

// The record behind a resource-manager session: server is the connection its listings go over,
// read as (*session)->server only after g_sessions finds the session live.
struct nexilo_resman_session
{
    NexiloHandle server = nullptr;
};

namespace
{

// Used when the caller passes a negative connect timeout; zero and positive values pass through,
// so -1 becomes 3000 ms while 0 stays 0.
constexpr int DEFAULT_CONNECT_TIMEOUT_MS = 3000;
constexpr int DEFAULT_REPLY_TIMEOUT_MS = 10000;

// One table for the process, shared by RESMAN_openSession, the listing and RESMAN_closeSession,
// which each check a session against it.
NexiloNet::Sessions<nexilo_resman_session> g_sessions;

// A connected socket to address within timeoutMs, or Socket::NONE.
Socket::Handle ConnectTo(const addrinfo& address, int timeoutMs)
{
    const Socket::Handle fd = Socket::Open(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (fd == Socket::NONE)
        return Socket::NONE;
    NexiloNet::CountConnectAttempt();
    int error = 0;
    // When the connect is still pending, its completion is awaited as writability; an interrupted
    // poll is simply retried.
    if (Socket::Connect(fd, address.ai_addr, address.ai_addrlen, error) == Socket::Connecting::Pending)
    {
        Socket::PollEntry entry{fd, POLLOUT, 0};
        int ready;
        while ((ready = Socket::Poll(&entry, 1, timeoutMs)) < 0 &&
               Socket::LastError() == Socket::Error::Interrupted)
            ;
        // A writable socket yields its pending connect error; a poll that timed out (0) or failed
        // gives -1.
        error = ready == 1 ? Socket::ConnectError(fd) : -1;
    }
    if (error == 0)
        return fd;
    // The -1 of a timeout is recorded as 0, so tests can tell it from a refusal, which records the
    // platform's own code.
    RecordConnectFailure(error < 0 ? 0 : error);
    Socket::Close(fd);
    return Socket::NONE;
}

// Resolves server and connects to the first permitted address that answers.
Socket::Handle OpenSocket(const char* server, int port, int timeoutMs)
{
    if (!Socket::Start())
        return Socket::NONE;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The service is passed as the port number's text, so it is taken as a number and not looked
    // up by name.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // A name that does not resolve returns before any attempt is counted.
    if (getaddrinfo(server, std::to_string(port).c_str(), &hints, &found) != 0)
        return Socket::NONE;
    const bool anyHost = RemoteHostsAllowed();
    Socket::Handle fd = Socket::NONE;
    // Stops at the first address that connects; addresses outside loopback are skipped unless
    // remote hosts are allowed, so with none permitted nothing is counted or recorded.
    for (const addrinfo* address = found; address != nullptr && fd == Socket::NONE;
         address = address->ai_next)
        if (anyHost || Wire::IsLoopback(address->ai_addr))
            fd = ConnectTo(*address, timeoutMs);
    freeaddrinfo(found);
    return fd;
}

// Connects the record to server and logs in; the socket is closed again on
// failure.
int32_t Connect(nexilo_server* connection, const char* server, const char* user,
                const char* client, const char* password, int32_t port,
                int32_t connectTimeoutMs, int32_t protocolVersion)
{
    // Port 0 selects Wire::PORT, e.g. port 0 with timeout -1 connects to 47316 within 3000 ms.
    connection->socket =
        OpenSocket(server, port == 0 ? Wire::PORT : port,
                   connectTimeoutMs < 0 ? DEFAULT_CONNECT_TIMEOUT_MS : connectTimeoutMs);
    if (connection->socket == Socket::NONE)
        return NEXILO_RESULT_CONNECTION_FAILED;
    Json reply;
    const int32_t code =
        Exchange(connection,
                 {{"op", "login"}, {"user", user}, {"client", client}, {"password", password},
                  {"version", protocolVersion}},
                 reply);
    // A refused or failed login leaves the record without an open socket.
    if (code != NEXILO_RESULT_OK)
        CloseSocket(connection);
    return code;
}

} // namespace

extern "C" {

int32_t NEXILO_CALL ZELM_connect3(const char* server, const char* user, const char* client,
                                  const char* password, int32_t port, int32_t connectTimeoutMs,
                                  int32_t replyTimeoutMs, int32_t, int32_t protocolVersion,
                                  int32_t, NexiloHandle* handle, void*)
{
    return Guarded([&] {
        // The unnamed parameters are ignored; the protocol version must match this library's
        // exactly and the port must fit in 16 bits.
        if (server == nullptr || user == nullptr || client == nullptr || password == nullptr ||
            handle == nullptr || protocolVersion != NEXILO_PROTOCOL_VERSION || port < 0 ||
            port > 65535)
            return NEXILO_RESULT_INVALID_ARGUMENT;
        nexilo_server* connection = NexiloNet::TakeConnectionRecord();
        // Stored on the record before Connect, which hands the record to Exchange for the login.
        connection->replyTimeoutMs = replyTimeoutMs < 0 ? DEFAULT_REPLY_TIMEOUT_MS : replyTimeoutMs;
        int32_t code;
        try
        {
            code = Connect(connection, server, user, client, password, port, connectTimeoutMs,
                           protocolVersion);
        }
        catch (...)
        {
            // An exception while connecting, such as running out of memory, closes the socket and
            // releases the record before Guarded turns it into a result code.
            CloseSocket(connection);
            NexiloNet::MarkReleased(connection);
            throw;
        }
        if (code != NEXILO_RESULT_OK)
        {
            // A failed connect releases the record and leaves *handle as it was.
            NexiloNet::MarkReleased(connection);
            return code;
        }
        NexiloNet::MarkLive(connection);
        *handle = connection;
        return NEXILO_RESULT_OK;
    });
}

int32_t NEXILO_CALL ZELM_nexiloShutdown(NexiloHandle handle, void*)
{
    return Guarded([&] {
        if (!IsLiveConnection(handle))
            return NEXILO_RESULT_INVALID_HANDLE;
        Json reply;
        const int32_t code = Exchange(handle, {{"op", "logout"}}, reply);
        // The socket is closed whatever the logout exchange returned, and that result is passed
        // on.
        CloseSocket(handle);
        return code;
    });
}

int32_t NEXILO_CALL RESMAN_openSession(NexiloHandle handle, NexiloResmanSession* session, void*)
{
    return Guarded([&] { return g_sessions.Open(handle, session); });
}

int32_t NEXILO_CALL RESMAN_getResourceWithSettingsInContainer(NexiloResmanSession* session,
                                                              const char* container,
                                                              char*** names,
                                                              NexiloAttributes*** sets,
                                                              int32_t* count, void*)
{
    return Guarded([&] {
        // Outputs are checked before the session, so a null output with a dead session reports an
        // invalid argument.
        if (container == nullptr || sets == nullptr || names == nullptr || count == nullptr)
            return NEXILO_RESULT_INVALID_ARGUMENT;
        if (!g_sessions.IsLive(session))
            return NEXILO_RESULT_INVALID_HANDLE;
        return NexiloNet::List((*session)->server, {{"op", "resources"}, {"container", container}},
                               "resources", names, sets, count);
    });
}

int32_t NEXILO_CALL RESMAN_closeSession(NexiloResmanSession* session, void*)
{
    return g_sessions.Close(session);
}

} // extern "C"
