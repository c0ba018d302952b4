// The few socket calls that differ between Linux (BSD sockets) and Windows
// (Winsock 2), so that the framing, the stand-in library and its discovery
// are written once. getaddrinfo, inet_pton, inet_ntop, bind, listen and
// recv with MSG_PEEK have the same names and meaning on both and are used
// directly; this header brings in their declarations.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include <cstddef>

namespace Socket
{

#ifdef _WIN32
using Handle = SOCKET;
using PollEntry = WSAPOLLFD;
const Handle NONE = INVALID_SOCKET;
#else
using Handle = int;
using PollEntry = pollfd;
const Handle NONE = -1;
#endif

// Makes the socket calls usable, once per process (Winsock must be started
// before its first call); false when they cannot be used.
bool Start();

// A non-blocking socket that child processes do not inherit; NONE when
// none can be had (among other reasons, when descriptors or buffers ran out).
Handle Open(int family, int type, int protocol);
void Close(Handle socket);

// What a failed call means, whatever the platform's code for it.
enum class Error
{
    WouldBlock,
    Interrupted,
    Reset,
    Other
};

// The calling thread's code of its latest failed socket call (errno, or
// WSAGetLastError on Windows), and what it means.
int LastErrorCode();
Error LastError();

enum class Connecting
{
    Connected,
    Pending,
    Failed
};

// Starts connecting a non-blocking socket; error is the platform's code
// when it Failed. Linux also reports an outcome that is known at once, as a
// loopback peer's is; Windows reports Pending until Poll tells.
Connecting Connect(Handle socket, const sockaddr* address, std::size_t length, int& error);

// The outcome of a pending connect once the socket reports ready: 0 when it
// connected, else the platform's code of the failure.
int ConnectError(Handle socket);

// A TCP socket whose non-blocking connect failed, made ready to connect
// again: Linux dissolves the failed attempt (a connect to AF_UNSPEC), much
// cheaper than closing it and opening another; Windows closes it and opens a
// new one of family. NONE when neither works (the socket is then closed).
Handle Reconnectable(Handle socket, int family);

// send that never raises a signal for a closed peer; the bytes sent or -1.
long Send(Handle socket, const char* data, std::size_t size);

// recv; flags 0 or MSG_PEEK. The bytes received, 0 at the end, or -1.
long Receive(Handle socket, char* data, std::size_t size, int flags);

// poll (WSAPoll on Windows): the number of ready entries, 0 when timeoutMs
// passed (< 0: no limit), -1 on failure (LastError tells whether a signal
// interrupted it).
int Poll(PollEntry* entries, std::size_t count, int timeoutMs);

// Wakes a thread that polls from another thread: an eventfd on Linux, a
// connected pair of loopback sockets on Windows.
class WakeUp
{
public:
    WakeUp() = default;
    ~WakeUp();
    WakeUp(const WakeUp&) = delete;
    WakeUp& operator=(const WakeUp&) = delete;

    // False when it cannot be made.
    bool Open();

    // Polled for POLLIN: readable once Signal was called.
    Handle PollHandle() const { return m_read; }

    // May fail silently; the polling thread then sees its flag after its
    // current wait.
    void Signal();

private:
    Handle m_read = NONE;
#ifdef _WIN32
    Handle m_write = NONE;
#endif
};

} // namespace Socket
