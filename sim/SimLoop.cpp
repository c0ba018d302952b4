#include "SimLoop.h"

#include "Wire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>
#include <tuple>
#include <utility>

namespace
{

// How long accepting pauses after accept() failed for want of descriptors or
// memory, instead of trying again at once and spinning.
constexpr auto ACCEPT_PAUSE = std::chrono::milliseconds(100);

// Connections accepted from one listener per round, so that a flood of
// connects to one server does not hold up the others.
constexpr int ACCEPTS_PER_ROUND = 16;

// The bytes that carry an answer, and whether the connection ends after them.
std::pair<std::string, bool> AnswerBytes(const SimOutcome& answer)
{
    switch (answer.action)
    {
    case SimAction::Reply:
    case SimAction::Garbage:
        // A reply above the frame limit is not sent; the connection ends.
        if (answer.payload.size() > Wire::MAX_FRAME)
            return {std::string(), true};
        return {Wire::FrameHeader(static_cast<uint32_t>(answer.payload.size())) + answer.payload,
                answer.close};
    case SimAction::Truncated:
        return {Wire::FrameHeader(100) + "{\"status\":", true};
    case SimAction::Oversized:
        return {Wire::FrameHeader(Wire::MAX_FRAME + 1) + "{\"status\":0", true};
    case SimAction::Drop:
        break;
    }
    return {std::string(), true};
}

} // namespace

void SimSay(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

SimLoop::SimLoop(const std::vector<SimServer>& servers, const std::vector<int>& listeners,
                 int stop)
    : m_servers(servers), m_listeners(listeners), m_stop(stop), m_open(servers.size(), 0)
{
}

SimLoop::~SimLoop()
{
    for (Client& client : m_clients)
        if (client.phase != Phase::Closed)
            close(client.socket);
}

void SimLoop::Run()
{
    for (;;)
    {
        // Connections closed to make room for new ones go before the poll:
        // poll() refuses more entries than the process may open descriptors.
        m_clients.erase(std::remove_if(m_clients.begin(), m_clients.end(),
                                       [](const Client& client) {
                                           return client.phase == Phase::Closed;
                                       }),
                        m_clients.end());
        Watch();
        m_polledAt = Clock::now();
        if (poll(m_watched.data(), m_watched.size(), PollTimeout()) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        if (m_watched[0].revents != 0)
            return;
        const std::size_t first = 1 + m_listeners.size();
        for (std::size_t i = 0; i < m_clients.size(); ++i)
        {
            if (m_watched[first + i].revents == 0)
                continue;
            if (m_clients[i].phase == Phase::Reading)
                Receive(m_clients[i]);
            Advance(m_clients[i]);
        }
        MeetDeadlines();
        for (std::size_t server = 0; server < m_listeners.size(); ++server)
            if ((m_watched[1 + server].revents & POLLIN) != 0)
                Accept(server);
    }
}

// Fills m_watched for the next poll(). A delayed answer needs nothing from
// its socket, and listeners rest while accepting is paused; poll() skips
// their negative descriptors.
void SimLoop::Watch()
{
    const bool accepting = Clock::now() >= m_acceptPausedUntil;
    m_watched.assign(1, pollfd{m_stop, POLLIN, 0});
    for (const int listener : m_listeners)
        m_watched.push_back({accepting ? listener : -1, POLLIN, 0});
    for (const Client& client : m_clients)
    {
        if (client.phase == Phase::Reading)
            m_watched.push_back({client.socket, POLLIN, 0});
        else if (client.phase == Phase::Writing)
            m_watched.push_back({client.socket, POLLOUT, 0});
        else
            m_watched.push_back({-1, 0, 0});
    }
}

// Milliseconds until the next deadline or the end of a pause in accepting,
// rounded up so that poll() does not wake just before it; -1 for none.
int SimLoop::PollTimeout() const
{
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    if (m_acceptPausedUntil > now)
        next = m_acceptPausedUntil;
    for (const Client& client : m_clients)
        next = std::min(next, client.deadline);
    if (next == Clock::time_point::max())
        return -1;
    if (next <= now)
        return 0;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    return static_cast<int>(std::min<decltype(wait)>(wait, INT_MAX));
}

void SimLoop::Accept(std::size_t server)
{
    for (int round = 0; round < ACCEPTS_PER_ROUND; ++round)
    {
        const int socket =
            accept4(m_listeners[server], nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (socket < 0)
        {
            const int error = errno;
            // A connection that went away before it was accepted leaves the
            // others.
            if (error == EINTR || error == ECONNABORTED)
                continue;
            if (error == EAGAIN || error == EWOULDBLOCK)
                return;
            // Out of descriptors, idle connections of any server must not
            // lock out every server: the longest-idle one makes room. accept()
            // runs out of descriptors before it looks at the queue: with no
            // connection waiting, the round ends without closing one.
            const bool outOfDescriptors = error == EMFILE || error == ENFILE;
            if (outOfDescriptors && !ConnectionWaiting(server))
                return;
            if (outOfDescriptors && CloseLongestIdle(std::nullopt))
                continue;
            // With no idle connection, or out of memory, accepting pauses, as
            // trying again at once would fail the same way.
            m_acceptPausedUntil = Clock::now() + ACCEPT_PAUSE;
            return;
        }
        if (m_open[server] >= m_servers[server].limits.maxConnections &&
            !CloseLongestIdle(server))
        {
            close(socket);
            continue;
        }
        ++m_open[server];
        Client& client = m_clients.emplace_back();
        client.socket = socket;
        client.server = server;
        StartReading(client);
    }
}

// Whether a connection waits in server's queue: the listener is readable.
bool SimLoop::ConnectionWaiting(std::size_t server) const
{
    pollfd listener{m_listeners[server], POLLIN, 0};
    return poll(&listener, 1, 0) == 1;
}

// Makes room for a new connection, on a full server or in a process out of
// descriptors (no server named), by closing the one that has waited longest
// for its client, so that idle connections cannot lock servers out until they
// time out: of those waiting for a request or for the client to take an
// answer, the one idle since the earliest time. A connection whose answer is
// held back is not idle, nor one idle only since the latest poll() (just
// accepted or answered): its client has not had the chance to be heard, and
// closing it would only let the next connection in to the same end. False
// when none is idle.
bool SimLoop::CloseLongestIdle(std::optional<std::size_t> server)
{
    Client* longest = nullptr;
    for (Client& client : m_clients)
        if ((!server || client.server == *server) &&
            (client.phase == Phase::Reading || client.phase == Phase::Writing) &&
            (longest == nullptr || client.idleSince < longest->idleSince))
            longest = &client;
    if (longest == nullptr || longest->idleSince >= m_polledAt)
        return false;
    Close(*longest);
    return true;
}

void SimLoop::Receive(Client& client)
{
    const ssize_t got = recv(client.socket, m_chunk.data(), m_chunk.size(), 0);
    if (got > 0)
        client.received.append(m_chunk.data(), static_cast<std::size_t>(got));
    else if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
        Close(client);
}

// Takes the client as far as it goes without waiting: answers every request
// that has arrived whole, in order, one at a time.
void SimLoop::Advance(Client& client)
{
    for (;;)
    {
        switch (client.phase)
        {
        case Phase::Reading:
            if (!TakeRequest(client))
                return;
            break;
        case Phase::Delaying:
            if (Clock::now() < client.deadline)
                return;
            Deliver(client);
            break;
        case Phase::Writing:
            if (!Flush(client))
                return;
            break;
        case Phase::Closed:
            return;
        }
    }
}

// Answers the first request if it has arrived whole; false while it has not.
// A frame announced above the limit ends the connection unread.
bool SimLoop::TakeRequest(Client& client)
{
    const std::optional<uint32_t> size = Wire::FrameSize(client.received);
    if (size && *size > Wire::MAX_FRAME)
    {
        Close(client);
        return true;
    }
    if (!size || client.received.size() - 4 < *size)
        return false;
    const std::string request = client.received.substr(4, *size);
    // A fresh string, so that a large request's buffer is not kept.
    client.received = client.received.substr(4 + *size);
    const SimServer& server = m_servers[client.server];
    client.answer = AnswerRequest(server, client.session, request);
    client.phase = Phase::Delaying;
    client.deadline = Clock::now() + std::chrono::milliseconds(server.faults.delayMs);
    return true;
}

void SimLoop::Deliver(Client& client)
{
    const SimServer& server = m_servers[client.server];
    SimSay(server.address + " #" + std::to_string(client.session.requests) + " " +
           client.answer.summary);
    std::tie(client.unsent, client.closeWhenSent) = AnswerBytes(client.answer);
    client.sent = 0;
    client.phase = Phase::Writing;
    client.idleSince = Clock::now();
    client.deadline = client.idleSince + std::chrono::milliseconds(server.limits.idleTimeoutMs);
}

// Sends what the socket takes; false while some of the answer is left.
bool SimLoop::Flush(Client& client)
{
    while (client.sent < client.unsent.size())
    {
        const ssize_t sent = send(client.socket, client.unsent.data() + client.sent,
                                  client.unsent.size() - client.sent, MSG_NOSIGNAL);
        if (sent >= 0)
            client.sent += static_cast<std::size_t>(sent);
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            return false;
        else if (errno != EINTR)
        {
            Close(client);
            return true;
        }
    }
    std::string().swap(client.unsent);
    if (client.closeWhenSent)
        Close(client);
    else
        StartReading(client);
    return true;
}

void SimLoop::StartReading(Client& client)
{
    client.phase = Phase::Reading;
    client.idleSince = Clock::now();
    client.deadline =
        client.idleSince + std::chrono::milliseconds(m_servers[client.server].limits.idleTimeoutMs);
}

void SimLoop::Close(Client& client)
{
    close(client.socket);
    client.phase = Phase::Closed;
    client.deadline = Clock::time_point::max();
    --m_open[client.server];
}

// Delayed answers that are due go out; connections past their idle deadline
// are closed.
void SimLoop::MeetDeadlines()
{
    const Clock::time_point now = Clock::now();
    for (Client& client : m_clients)
    {
        if (client.deadline > now)
            continue;
        if (client.phase == Phase::Delaying)
            Advance(client);
        else
            Close(client);
    }
}
