/*
 * A test peer that listens on a run of consecutive loopback addresses and answers each request
 * with whatever the test's script returns. The constructor picks a free block and opens one
 * listener per address, then starts an acceptor thread. Accept polls every listener alongside the
 * wake pipe and starts one Serve thread per accepted connection; Serve reads frames, sends the
 * answer, an optional late reply and an optional flood, then reads on or closes. Stop writes one
 * byte into the wake pipe, which wakes every poll in every thread. m_mutex is held around
 * m_stopped and around adding to m_servers.
 */
#include "HostilePeer.h"

#include "Wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace
{

// The number of blocks the constructor tries; if none can be bound, Ready stays false and no
// thread starts.
constexpr int ATTEMPTS = 40;
// Both the delay before Answer::later is sent and the wait during which a stop drops it unsent.
constexpr int LATER_MS = 50;
// With TRICKLE_BYTES, a trickle sends 16 bytes and then pauses 10 ms.
constexpr int TRICKLE_MS = 10;
constexpr std::size_t TRICKLE_BYTES = 16;
// With STREAM_CAP at 512 MiB, a stream ends after at most 512 one-MiB chunks.
constexpr std::size_t STREAM_CHUNK = 1024 * 1024;
// Time for the rest of a request once its first byte is in.
constexpr int REQUEST_LIMIT_MS = 10000;
// A stream ends after this many bytes all the same, so that a library that
// reads without end costs the test machine a bounded amount.
constexpr uint64_t STREAM_CAP = uint64_t{512} << 20;

std::string HostAddress(int host)
{
    return "127.0.53." + std::to_string(host);
}

// A listening socket on host of 127.0.53.0/24 at the stand-in's port, or -1.
int ListenOn(int host)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(Wire::PORT);
    if (inet_pton(AF_INET, HostAddress(host).c_str(), &address.sin_addr) != 1)
        return -1;
    // The listener is non-blocking, so an accept4 after a poll wakeup fails at once, rather than
    // hanging, when the pending connection has gone. Accepted sockets are blocking, so Send relies
    // on MSG_DONTWAIT.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int yes = 1;
    // SO_REUSEADDR lets an address whose port is still in TIME_WAIT from an earlier run be bound
    // again.
    if (listener < 0 || setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 64) != 0)
    {
        if (listener >= 0)
            close(listener);
        return -1;
    }
    return listener;
}

} // namespace

std::string Frame(const nlohmann::json& body)
{
    const std::string payload = body.dump();
    return Wire::FrameHeader(static_cast<uint32_t>(payload.size())) + payload;
}

HostilePeer::HostilePeer(std::size_t addresses, Script script) : m_script(std::move(script))
{
    // Zero or more than 254 addresses, or a failed pipe, leaves the peer not ready and with no
    // threads. The destructor copes because it closes only pipe ends that are >= 0.
    if (addresses == 0 || addresses > 254 || pipe2(m_wake, O_CLOEXEC) != 0)
        return;
    // Blocks that differ between test processes running side by side.
    const auto blocks = static_cast<std::size_t>(255) - addresses;
    // The first host ranges over 1..255-addresses, so the last host is at most 254. The pid
    // spreads parallel processes apart, and each attempt moves on by one block. For example, pid
    // 1000 and 3 addresses give 252 blocks: attempt 0 starts at 1 + 7000 % 252 = 197 (hosts
    // 197..199), and attempt 1 starts at 200.
    for (int attempt = 0; attempt < ATTEMPTS && !Ready(); ++attempt)
        Listen(1 + static_cast<int>((static_cast<std::size_t>(getpid()) * 7 + attempt * addresses) %
                                    blocks),
               addresses);
    if (Ready())
        m_acceptor = std::thread(&HostilePeer::Accept, this);
}

HostilePeer::~HostilePeer()
{
    // Stop must run before the pipe is closed, because every thread polls its read end.
    Stop();
    for (const int end : m_wake)
        if (end >= 0)
            close(end);
}

bool HostilePeer::Listen(int first, std::size_t addresses)
{
    // All or nothing: if any address fails, every listener opened so far is closed and the list is
    // emptied, so Ready stays false and the next block can be tried.
    for (std::size_t i = 0; i < addresses; ++i)
    {
        const int listener = ListenOn(first + static_cast<int>(i));
        if (listener < 0)
        {
            for (const int open : m_listeners)
                close(open);
            m_listeners.clear();
            return false;
        }
        m_listeners.push_back(listener);
    }
    m_firstHost = first;
    // There is one connection counter per address, starting at zero, indexed like the listeners.
    m_connectionCounts.assign(addresses, 0);
    return true;
}

std::string HostilePeer::Address(std::size_t index) const
{
    return HostAddress(m_firstHost + static_cast<int>(index));
}

void HostilePeer::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A second call returns at once, so an explicit Stop followed by the destructor does the
        // work only once.
        if (m_stopped)
            return;
        m_stopped = true;
    }
    // Never read, so every wait of every thread sees it from now on.
    const ssize_t written = write(m_wake[1], "x", 1);
    static_cast<void>(written);
    // The acceptor is joined before m_servers is walked, so no server thread is added while they
    // are joined.
    if (m_acceptor.joinable())
        m_acceptor.join();
    // Each server ends because its WaitFor or Stopping sees the wake byte.
    for (std::thread& server : m_servers)
        server.join();
    for (const int listener : m_listeners)
        close(listener);
}

void HostilePeer::Accept()
{
    // The wake pipe sits at index 0, so listener i is watched[i] and its counter is
    // m_connectionCounts[i - 1].
    std::vector<pollfd> watched{{m_wake[0], POLLIN, 0}};
    for (const int listener : m_listeners)
        watched.push_back({listener, POLLIN, 0});
    for (;;)
    {
        // Any poll failure other than an interrupt ends accepting.
        if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
            return;
        // Any event on the wake end, including an error or hangup, ends accepting.
        if (watched[0].revents != 0)
            return;
        for (std::size_t i = 1; i < watched.size(); ++i)
        {
            if ((watched[i].revents & POLLIN) == 0)
                continue;
            const int accepted = accept4(watched[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted < 0)
                continue;
            ++m_accepted;
            // Only this thread touches the counters, so no lock is needed. The first connection to
            // an address gets 1.
            const int connection = ++m_connectionCounts[i - 1];
            std::lock_guard<std::mutex> lock(m_mutex);
            m_servers.emplace_back(&HostilePeer::Serve, this, accepted, i - 1, connection);
        }
    }
}

void HostilePeer::Serve(int socket, std::size_t address, int connection)
{
    // Requests are numbered from 1. A hangup also makes WaitFor true; the ReceiveFrame that
    // follows then fails and ends the loop.
    for (int number = 1; WaitFor(socket, POLLIN); ++number)
    {
        std::string request;
        if (Wire::ReceiveFrame(socket, request, REQUEST_LIMIT_MS) != Wire::IoResult::Ok)
            break;
        // Parsing without exceptions turns a body that is not JSON into a discarded value instead
        // of throwing.
        const Answer answer = m_script(
            {address, connection, number, nlohmann::json::parse(request, nullptr, false)});
        if (!Send(socket, answer.bytes))
            break;
        // A stop during the LATER_MS wait ends the connection without sending the late reply.
        if (!answer.later.empty() && (Stopping(LATER_MS) || !Send(socket, answer.later)))
            break;
        if (answer.then == Then::Stream || answer.then == Then::Trickle)
            Flood(socket, answer.then);
        // Close, Stream and Trickle all end the connection here; only Read goes on.
        if (answer.then != Then::Read)
            break;
    }
    close(socket);
}

bool HostilePeer::WaitFor(int socket, short events)
{
    pollfd watched[2] = {{m_wake[0], POLLIN, 0}, {socket, events, 0}};
    int ready;
    while ((ready = poll(watched, 2, -1)) < 0 && errno == EINTR)
        ;
    // False when poll fails, or when the wake pipe is readable, even if the socket is ready too: a
    // stop always wins.
    return ready > 0 && watched[0].revents == 0;
}

bool HostilePeer::Stopping(int timeoutMs)
{
    pollfd wake{m_wake[0], POLLIN, 0};
    // Any poll result other than a timeout counts as stopping, a poll failure included.
    return poll(&wake, 1, timeoutMs) != 0;
}

bool HostilePeer::Send(int socket, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size())
    {
        if (!WaitFor(socket, POLLOUT))
            return false;
        const ssize_t sent =
            send(socket, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        // Retryable errors loop back to WaitFor. m_sent grows as bytes go out, so BytesSent
        // reflects a stream in progress.
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (sent > 0)
        {
            done += static_cast<std::size_t>(sent);
            m_sent += static_cast<uint64_t>(sent);
        }
    }
    return true;
}

void HostilePeer::Flood(int socket, Then how)
{
    const std::string chunk(how == Then::Stream ? STREAM_CHUNK : TRICKLE_BYTES, 'x');
    // The flood ends at STREAM_CAP, on a failed Send (the client has gone or the peer stops), or
    // on a stop during a trickle pause.
    for (uint64_t sent = 0; sent < STREAM_CAP && Send(socket, chunk); sent += chunk.size())
        if (how == Then::Trickle && Stopping(TRICKLE_MS))
            break;
}
