/*
 * Finds the loopback servers once for the whole test program and keeps them in file-scope globals
 * that Addresses returns. The addresses are read from the file an environment variable names; only
 * when that variable is unset are servers started through the platform's StartLoopbackServers.
 * TearDown stops only servers that SetUp started.
 */
#include "LoopbackServers.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{

// Set by the environment's SetUp, before any test runs.
LoopbackAddresses g_addresses;
// True only when SetUp started the servers itself, so that given servers are never stopped.
bool g_started = false;

std::vector<std::string> SplitAtCommas(const std::string& text)
{
    std::vector<std::string> parts;
    std::istringstream stream(text);
    // "a,b,c" gives three parts, and "a,,b" keeps an empty middle part.
    for (std::string part; std::getline(stream, part, ',');)
        parts.push_back(part);
    return parts;
}

} // namespace

std::optional<LoopbackAddresses> GivenLoopbackAddresses(std::string& error)
{
    const char* file = std::getenv("ORVANE_LOOPBACK_ADDRESSES");
    // Leaving error empty here is what tells SetUp to start servers itself.
    if (file == nullptr)
        return std::nullopt;
    std::ifstream in(file);
    std::string servers, free;
    // A file that cannot be opened reads as having no lines, so it fails with the same message.
    if (!std::getline(in, servers) || !std::getline(in, free) || servers.empty() || free.empty())
    {
        error = std::string("no line of servers' addresses and line with a free address in ") + file;
        return std::nullopt;
    }
    return LoopbackAddresses{SplitAtCommas(servers), free};
}

void LoopbackEnvironment::SetUp()
{
    std::string error;
    std::optional<LoopbackAddresses> addresses = GivenLoopbackAddresses(error);
    // A given file that fails is not replaced by started servers; its error reaches the assertion
    // below.
    if (!addresses && error.empty())
    {
        addresses = StartLoopbackServers(error);
        g_started = addresses.has_value();
    }
    ASSERT_TRUE(addresses) << error;
    g_addresses = *addresses;
    std::printf("loopback servers:");
    for (const std::string& server : g_addresses.servers)
        std::printf(" %s", server.c_str());
    std::printf("; nothing at %s\n", g_addresses.free.c_str());
}

void LoopbackEnvironment::TearDown()
{
    if (g_started)
        StopLoopbackServers();
    g_started = false;
}

const LoopbackAddresses& LoopbackEnvironment::Addresses()
{
    return g_addresses;
}
