// calvex-sim's one thread: serves every connection of every simulated server
// with poll(), so that what the clients do cannot make it grow. A connection
// holds only the bytes that have arrived, idle and slow connections are
// closed, each server takes a limited number of connections at once (a new
// one in place of the longest idle when it is full); when descriptors run
// out, the connection idle longest of all servers makes room, and accepting
// pauses for a moment while none is idle.
#pragma once

#include "SimData.h"
#include "SimProtocol.h"

#include <poll.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Writes one line of the log on stdout at once.
void SimSay(const std::string& line);

class SimLoop
{
public:
    // listeners[i] is the listening socket of servers[i], non-blocking; the
    // loop ends when stop becomes readable. Neither is closed by the loop.
    SimLoop(const std::vector<SimServer>& servers, const std::vector<int>& listeners, int stop);
    // Closes every connection.
    ~SimLoop();
    SimLoop(const SimLoop&) = delete;
    SimLoop& operator=(const SimLoop&) = delete;

    // Serves until stop is readable or poll() fails.
    void Run();

private:
    using Clock = std::chrono::steady_clock;

    enum class Phase
    {
        Reading,  // waiting for the rest of a request
        Delaying, // the answer is held back by the server's delayMs
        Writing,  // the answer is being sent
        Closed
    };

    struct Client
    {
        int socket = -1;
        std::size_t server = 0;
        SimConnection session;
        Phase phase = Phase::Reading;
        // Reading, Writing: when the connection counts as idle and is
        // closed. Delaying: when the answer is due.
        Clock::time_point deadline;
        // Reading, Writing: since when the connection waits for its client.
        Clock::time_point idleSince;
        // Bytes of requests that have arrived and are not answered yet.
        std::string received;
        SimOutcome answer;
        std::string unsent;
        std::size_t sent = 0;
        bool closeWhenSent = false;
    };

    void Watch();
    int PollTimeout() const;
    void Accept(std::size_t server);
    bool ConnectionWaiting(std::size_t server) const;
    bool CloseLongestIdle(std::optional<std::size_t> server);
    void Receive(Client& client);
    void Advance(Client& client);
    bool TakeRequest(Client& client);
    void Deliver(Client& client);
    bool Flush(Client& client);
    void StartReading(Client& client);
    void Close(Client& client);
    void MeetDeadlines();

    const std::vector<SimServer>& m_servers;
    std::vector<int> m_listeners;
    int m_stop;
    std::vector<Client> m_clients;
    // Open connections per server.
    std::vector<int> m_open;
    // poll()'s entries: stop, the listeners, then one per client in order.
    std::vector<pollfd> m_watched;
    Clock::time_point m_acceptPausedUntil;
    // When the latest poll() began.
    Clock::time_point m_polledAt;
    std::array<char, 64 * 1024> m_chunk;
};
