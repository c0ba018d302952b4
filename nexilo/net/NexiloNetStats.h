// What the stand-in library did on the network, for tests that must tell a
// refused connection from a timed-out one, or see that nothing was tried.
#pragma once

#include <cstdint>

namespace NexiloNet
{

struct Stats
{
    // Sockets the library has tried to connect, since the process started.
    uint64_t connectAttempts = 0;
    // The platform's code of the latest failed connect (errno, or
    // WSAGetLastError on Windows), 0 when it timed out.
    int lastConnectError = 0;
};

Stats GetStats();

} // namespace NexiloNet
