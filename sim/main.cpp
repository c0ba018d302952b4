// calvex-sim: serves simulated Calvex print servers on loopback addresses
// for the stand-in Nexilo library. One line per request on stdout; stops
// cleanly on SIGINT and SIGTERM.
#include "SimData.h"
#include "SimProtocol.h"
#include "Wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>

namespace
{

constexpr int EXIT_USAGE = 2;
constexpr int EXIT_ADDRESS_IN_USE = 3;

std::mutex g_mutex;
std::condition_variable g_stopSignal;
bool g_stopping = false;

// Writes one line of the request log at once, whichever thread calls.
void Say(const std::string& line)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// A numeric loopback address as a socket address; false for anything else.
bool LoopbackAddress(const std::string& text, sockaddr_storage& address, socklen_t& length)
{
    std::memset(&address, 0, sizeof address);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1)
    {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(Wire::PORT);
        length = sizeof *v4;
    }
    else if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1)
    {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(Wire::PORT);
        length = sizeof *v6;
    }
    else
        return false;
    return Wire::IsLoopback(reinterpret_cast<sockaddr*>(&address));
}

// Waits delayMs or until the simulator stops; false when it stops.
bool Delay(int delayMs)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    return !g_stopSignal.wait_for(lock, std::chrono::milliseconds(delayMs),
                                  [] { return g_stopping; });
}

// Sends the answer; false when the connection is to be closed.
bool Deliver(int socket, const SimOutcome& outcome)
{
    switch (outcome.action)
    {
    case SimAction::Reply:
    case SimAction::Garbage:
        return Wire::SendFrame(socket, outcome.payload, -1) == Wire::IoResult::Ok && !outcome.close;
    case SimAction::Truncated:
        Wire::SendBytes(socket, Wire::FrameHeader(100) + "{\"status\":", -1);
        return false;
    case SimAction::Oversized:
        Wire::SendBytes(socket, Wire::FrameHeader(Wire::MAX_FRAME + 1) + "{\"status\":0", -1);
        return false;
    case SimAction::Drop:
        break;
    }
    return false;
}

struct Connection
{
    int socket;
    std::thread thread;
};

void Serve(const SimServer& server, Connection& connection)
{
    SimConnection state;
    std::string request;
    while (Wire::ReceiveFrame(connection.socket, request, -1) == Wire::IoResult::Ok)
    {
        const SimOutcome outcome = AnswerRequest(server, state, request);
        if (server.faults.delayMs > 0 && !Delay(server.faults.delayMs))
            break;
        Say(server.address + " #" + std::to_string(state.requests) + " " + outcome.summary);
        if (!Deliver(connection.socket, outcome))
            break;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    close(connection.socket);
    connection.socket = -1;
}

// Listening sockets in the order of the servers; empty after a failure,
// which has been reported. exitCode tells the kind.
std::vector<int> Listen(const std::vector<SimServer>& servers, int& exitCode)
{
    std::vector<int> sockets;
    for (const SimServer& server : servers)
    {
        sockaddr_storage address;
        socklen_t length = 0;
        if (!LoopbackAddress(server.address, address, length))
        {
            std::fprintf(stderr, "calvex-sim: refusing %s: not a numeric loopback address\n",
                         server.address.c_str());
            exitCode = EXIT_USAGE;
            break;
        }
        const int listener = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener, 16) != 0)
        {
            exitCode = errno == EADDRINUSE ? EXIT_ADDRESS_IN_USE : EXIT_USAGE;
            std::fprintf(stderr, "calvex-sim: cannot listen on %s: %s\n", server.address.c_str(),
                         std::strerror(errno));
            close(listener);
            break;
        }
        sockets.push_back(listener);
    }
    if (sockets.size() != servers.size())
    {
        for (const int listener : sockets)
            close(listener);
        sockets.clear();
    }
    return sockets;
}

// Accepts connections until SIGINT or SIGTERM arrives on signals.
void Run(const std::vector<SimServer>& servers, const std::vector<int>& listeners, int signals,
         std::list<Connection>& connections)
{
    std::vector<pollfd> watched{{signals, POLLIN, 0}};
    for (const int listener : listeners)
        watched.push_back({listener, POLLIN, 0});
    for (;;)
    {
        if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
            return;
        if (watched[0].revents != 0)
            return;
        for (std::size_t i = 1; i < watched.size(); ++i)
        {
            if ((watched[i].revents & POLLIN) == 0)
                continue;
            const int accepted = accept4(watched[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (accepted < 0)
                continue;
            std::lock_guard<std::mutex> lock(g_mutex);
            Connection& connection = connections.emplace_back(Connection{accepted, std::thread()});
            connection.thread = std::thread(Serve, std::cref(servers[i - 1]), std::ref(connection));
        }
    }
}

void Stop(std::list<Connection>& connections)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_stopping = true;
        for (const Connection& connection : connections)
            if (connection.socket >= 0)
                shutdown(connection.socket, SHUT_RDWR);
    }
    g_stopSignal.notify_all();
    for (Connection& connection : connections)
        connection.thread.join();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: calvex-sim DATA-FILE\n");
        return EXIT_USAGE;
    }
    std::string error;
    const auto servers = LoadSimData(argv[1], error);
    if (!servers)
    {
        std::fprintf(stderr, "calvex-sim: %s: %s\n", argv[1], error.c_str());
        return EXIT_USAGE;
    }

    // Blocked in every thread and read from a descriptor by the main loop.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);

    int exitCode = 0;
    const std::vector<int> listeners = Listen(*servers, exitCode);
    if (listeners.empty())
        return exitCode;
    for (const SimServer& server : *servers)
        Say("calvex-sim: " + server.name + " listening on " + server.address + ":" +
            std::to_string(Wire::PORT));
    Say("calvex-sim: ready");

    std::list<Connection> connections;
    Run(*servers, listeners, signals, connections);
    for (const int listener : listeners)
        close(listener);
    Stop(connections);
    close(signals);
    Say("calvex-sim: stopped");
    return 0;
}
