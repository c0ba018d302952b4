// The Windows build cannot start calvex-sim, a Linux program: the loopback
// suite runs under Wine against one started natively, whose addresses its
// caller gives (scripts/windows-test).
#include "LoopbackServers.h"

#include <winsock2.h>

const int CONNECTION_REFUSED = WSAECONNREFUSED;

std::optional<LoopbackAddresses> StartLoopbackServers(std::string& error)
{
    error = "no servers given: set ORVANE_LOOPBACK_SERVERS to the addresses of the servers of "
            "tests/access/loopback-servers.json (separated by commas, in its order) and "
            "ORVANE_LOOPBACK_FREE to a loopback address where nothing listens";
    return std::nullopt;
}

// Nothing was started.
void StopLoopbackServers()
{
}
