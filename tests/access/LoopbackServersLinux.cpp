// The loopback suite's own servers on Linux: calvex-sim as a child process,
// with the suite's data file on free addresses of 127.0.51.0/24.
#include "LoopbackServers.h"
#include "SimProcess.h"

#include <cerrno>
#include <fstream>

namespace
{

std::optional<SimProcess> g_sim;

} // namespace

const int CONNECTION_REFUSED = ECONNREFUSED;

unsigned SystemCodePage()
{
    return 0;
}

std::string InSystemCodePage(const std::string& utf8)
{
    return utf8;
}

std::optional<LoopbackAddresses> StartLoopbackServers(std::string& error)
{
    std::ifstream file(LOOPBACK_SERVERS_FILE);
    const nlohmann::ordered_json servers = nlohmann::ordered_json::parse(file).at("servers");
    g_sim.emplace(servers);
    if (!g_sim->Ready())
    {
        error = "calvex-sim did not start with " LOOPBACK_SERVERS_FILE;
        g_sim.reset();
        return std::nullopt;
    }
    LoopbackAddresses addresses{{}, SilentAddress()};
    for (std::size_t i = 0; i < servers.size(); ++i)
        addresses.servers.push_back(g_sim->Address(i));
    return addresses;
}

void StopLoopbackServers()
{
    g_sim.reset();
}
