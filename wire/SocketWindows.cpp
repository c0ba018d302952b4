// The socket calls on Windows: Winsock, its error codes and a loopback
// socket pair to wake a waiting poll.
#include "Socket.h"

#include <algorithm>
#include <climits>

namespace Socket
{


bool Start()
{
    // The lambda runs once, on the first call, through the function-local static, so a failed
    // WSAStartup is never retried and every later call returns that first outcome.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

Handle Open(int family, int type, int protocol)
{
    if (!Start())
        return NONE;
    // WSA_FLAG_NO_HANDLE_INHERIT keeps the socket out of child processes, as SOCK_CLOEXEC does in
    // the POSIX file.
    const Handle socket = WSASocketW(family, type, protocol, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    u_long nonBlocking = 1;
    // If the switch to non-blocking fails, the socket is closed and NONE returned, so callers
    // never receive a blocking socket.
    if (socket != NONE && ioctlsocket(socket, FIONBIO, &nonBlocking) != 0)
    {
        closesocket(socket);
        return NONE;
    }
    return socket;
}

void Close(Handle socket)
{
    closesocket(socket);
}

int LastErrorCode()
{
    return WSAGetLastError();
}

Error LastError()
{
    switch (WSAGetLastError())
    {
    case WSAEWOULDBLOCK:
        return Error::WouldBlock;
    case WSAEINTR:
        return Error::Interrupted;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    // WSAESHUTDOWN counts as Reset, so Transfer reports sending on a shut-down socket as Closed,
    // like a peer reset.
    case WSAESHUTDOWN:
        return Error::Reset;
    default:
        return Error::Other;
    }
}

Connecting Connect(Handle socket, const sockaddr* address, std::size_t length, int& error)
{
    if (connect(socket, address, static_cast<int>(length)) == 0)
        return Connecting::Connected;
    error = WSAGetLastError();
    // A non-blocking connect that has begun reports "would block".
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS ? Connecting::Pending
                                                              : Connecting::Failed;
}

int ConnectError(Handle socket)
{
    int error = 0;
    int length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        return WSAGetLastError();
    return error;
}

Handle Reconnectable(Handle socket, int family)
{
    // Winsock offers no AF_UNSPEC disconnect here, so the handle is always replaced: callers must
    // use the returned handle, and the one passed in is closed.
    Close(socket);
    return Open(family, SOCK_STREAM, 0);
}

long Send(Handle socket, const char* data, std::size_t size)
{
    // Sizes above INT_MAX are cut to INT_MAX. The caller sees a short send and sends the rest
    // later, as Transfer's loop does.
    return send(socket, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
}

long Receive(Handle socket, char* data, std::size_t size, int flags)
{
    return recv(socket, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), flags);
}

int Poll(PollEntry* entries, std::size_t count, int timeoutMs)
{
    // WSAPoll takes a ULONG count, so the size_t count is narrowed.
    return WSAPoll(entries, static_cast<ULONG>(count), timeoutMs);
}

WakeUp::~WakeUp()
{
    // Each end is closed only if it was opened, since a failed Open can leave m_write set without
    // m_read.
    if (m_read != NONE)
        closesocket(m_read);
    if (m_write != NONE)
        closesocket(m_write);
}

// Windows has no eventfd or socketpair: a listener on a free port of
// 127.0.0.1 accepts the writing end's connection and is closed again.
bool WakeUp::Open()
{
    if (!Start())
        return false;
    const Handle listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == NONE)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The zeroed port lets the system choose a free one, and getsockname writes it back into
    // address so that connect targets it.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if (bind(listener, raw, length) == 0 && listen(listener, 1) == 0 &&
        getsockname(listener, raw, &length) == 0)
    {
        m_write = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // The listener and m_write are blocking here. The loopback connect completes through the
        // backlog of 1 before accept is called, so this order does not stall.
        if (m_write != NONE && connect(m_write, raw, length) == 0)
            m_read = accept(listener, nullptr, nullptr);
    }
    // The listener is closed on every path, and the accepted connection in m_read outlives it.
    closesocket(listener);
    u_long nonBlocking = 1;
    // Only the writing end becomes non-blocking, so Signal cannot stall. If this fails after
    // m_read was accepted, Open returns false and both handles are left for the destructor.
    return m_read != NONE && ioctlsocket(m_write, FIONBIO, &nonBlocking) == 0;
}

void WakeUp::Signal()
{
    // One byte is sent per signal, and the result of send is discarded.
    if (m_write != NONE)
        send(m_write, "!", 1, 0);
}

} // namespace Socket
