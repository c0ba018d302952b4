// calvex-sim: serves simulated Calvex print servers on loopback addresses
// for the stand-in Nexilo library. One line per request on stdout; stops
// cleanly on SIGINT and SIGTERM.
#include "SimData.h"
#include "SimLoop.h"
#include "Wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{

// Bursts of connects, such as a discovery's, wait in the queue instead of
// having their handshakes dropped and retried a second later.
constexpr int LISTEN_QUEUE = 128;

constexpr int EXIT_USAGE = 2;
constexpr int EXIT_ADDRESS_IN_USE = 3;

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

// Listening sockets in the order of the servers, non-blocking for the event
// loop; empty after a failure, which has been reported. exitCode tells the kind.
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
        const int listener =
            socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int yes = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener, LISTEN_QUEUE) != 0)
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

// Descriptors the process holds besides the connections: the standard
// streams, the stop signals' descriptor and one listener per server.
rlim_t FixedDescriptors(const std::vector<SimServer>& servers)
{
    return 4 + servers.size();
}

// Raises the soft limit of open descriptors to the hard one, as every server
// may hold its maximum of connections; says so when even that cannot hold
// them all, since idle connections are then closed early to make room.
void RaiseDescriptorLimit(const std::vector<SimServer>& servers)
{
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0)
        return;
    files.rlim_cur = files.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &files) != 0)
        getrlimit(RLIMIT_NOFILE, &files);
    rlim_t needed = FixedDescriptors(servers);
    for (const SimServer& server : servers)
        needed += static_cast<rlim_t>(server.limits.maxConnections);
    if (needed > files.rlim_cur)
        SimSay("calvex-sim: the servers with their connections need " + std::to_string(needed) +
               " descriptors, the limit is " + std::to_string(files.rlim_cur) +
               ": idle connections are closed when descriptors run out");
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

    RaiseDescriptorLimit(*servers);

    // Blocked and read from a descriptor by the event loop.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);

    int exitCode = 0;
    const std::vector<int> listeners = Listen(*servers, exitCode);
    if (listeners.empty())
        return exitCode;
    for (const SimServer& server : *servers)
        SimSay("calvex-sim: " + server.name + " listening on " + server.address + ":" +
               std::to_string(Wire::PORT));
    SimSay("calvex-sim: ready");

    {
        SimLoop loop(*servers, listeners, signals);
        loop.Run();
    }
    for (const int listener : listeners)
        close(listener);
    close(signals);
    SimSay("calvex-sim: stopped");
    return 0;
}
