// The socket calls on Linux: errno and an eventfd to wake a waiting poll.
#include "Socket.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace Socket
{

bool Start()
{
    return true;
}

Handle Open(int family, int type, int protocol)
{
    return socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
}

void Close(Handle socket)
{
    close(socket);
}

int LastErrorCode()
{
    return errno;
}

Error LastError()
{
    switch (errno)
    {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return Error::WouldBlock;
    case EINTR:
        return Error::Interrupted;
    case ECONNRESET:
    case EPIPE:
        return Error::Reset;
    default:
        return Error::Other;
    }
}

Connecting Connect(Handle socket, const sockaddr* address, std::size_t length, int& error)
{
    if (connect(socket, address, static_cast<socklen_t>(length)) == 0)
        return Connecting::Connected;
    if (errno != EINPROGRESS)
    {
        error = errno;
        return Connecting::Failed;
    }
    // A loopback peer has usually answered by now: a second connect tells
    // how it went without a poll (0 once connected, the refusal's code when
    // refused, EALREADY while the answer is still to come).
    if (connect(socket, address, static_cast<socklen_t>(length)) == 0)
        return Connecting::Connected;
    if (errno == EALREADY)
        return Connecting::Pending;
    error = errno;
    return Connecting::Failed;
}

int ConnectError(Handle socket)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

Handle Reconnectable(Handle socket, int family)
{
    sockaddr none{};
    none.sa_family = AF_UNSPEC;
    if (connect(socket, &none, sizeof none) == 0)
        return socket;
    Close(socket);
    return Open(family, SOCK_STREAM, 0);
}

long Send(Handle socket, const char* data, std::size_t size)
{
    return send(socket, data, size, MSG_NOSIGNAL);
}

long Receive(Handle socket, char* data, std::size_t size, int flags)
{
    return recv(socket, data, size, flags);
}

int Poll(PollEntry* entries, std::size_t count, int timeoutMs)
{
    return poll(entries, count, timeoutMs);
}

WakeUp::~WakeUp()
{
    if (m_read != NONE)
        close(m_read);
}

bool WakeUp::Open()
{
    m_read = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return m_read != NONE;
}

void WakeUp::Signal()
{
    if (m_read == NONE)
        return;
    const uint64_t one = 1;
    const ssize_t written = write(m_read, &one, sizeof one);
    static_cast<void>(written);
}

} // namespace Socket
