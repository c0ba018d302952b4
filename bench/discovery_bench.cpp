// Times the stand-in library's discovery against nmap's connect scan of the
// same loopback ranges and port, with simulated servers from calvex-sim:
// the automatic search's 127.0.0.1-254, a /20 and, the stand-in alone, a /16;
// then how long a cancelled /16 scan takes to end. Only loopback addresses
// are ever scanned.
//
//     build/bench/discovery_bench [runs]
#include "NexiloNetDiscovery.h"
#include "SimProcess.h"
#include "Wire.h"
#include "nexilo10.h"


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
using Addresses = std::set<std::string>;

// How long a scan runs before the cancel row cancels it.
constexpr int CANCEL_AFTER_MS = 50;

// One row of the table: the label printed, the first and last addresses handed to the library
// (null in the automatic row), the range given to nmap (null where the row has no nmap baseline)
// and the addresses of its simulated servers, which a scan is expected to find.
struct Target
{
    const char* label;
    const char* first;
    const char* last;
    const char* nmapRange;
    Addresses servers;
};

// A milliseconds value of -1 marks a run that failed; found holds every address the scan reported.
struct Timing
{
    double ms;
    Addresses found;
};

// One simulated server on each address.
nlohmann::ordered_json BenchServers(const std::vector<std::string>& addresses)
{
    // The index in each name keeps the names distinct, e.g. "Bench Calvex 0" to "Bench Calvex 5"
    // for the six servers of main.
    nlohmann::ordered_json servers = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < addresses.size(); ++i)
        servers.push_back({{"address", addresses[i]},
                           {"name", "Bench Calvex " + std::to_string(i)},
                           {"devices", {"Halden 9100"}},
                           {"login", {{"password", "bench"}}}});
    return servers;
}

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One discovery through the stand-in: from the request to the result in hand.
Timing StandIn(const Target& target)
{
    NexiloDiscoveredCalvex** list = nullptr;
    int32_t count = 0;
    NexiloTicket ticket{};
    // The clock starts before the request, so the time includes setting the scan up as well as
    // running it.
    const Clock::time_point start = Clock::now();
    if (DISCOV_getCalvexList(6, 0, target.first, target.last, 0, 0, 0, &list, &count, &ticket) !=
        NEXILO_RESULT_OK)
        return {-1, {}};
    // NB_block returns only once the scan has ended, so count and list are filled when they are
    // read below.
    NB_block(&ticket);
    float progress = 1.0f;
    NB_checkTicket(&ticket, &progress, nullptr, nullptr);
    // The time is taken before the addresses are copied into the set, so building the set is not
    // counted.
    Timing timing{MillisecondsSince(start), {}};
    for (int32_t i = 0; i < count; ++i)
        timing.found.insert(list[i]->ipAddress);
    // The ticket is destroyed and zeroed before the list is freed with the same count it was read
    // with.
    NB_destroy(&ticket);
    NB_zero(&ticket);
    DISCOV_freeDiscoveredCalvexExList(list, count, nullptr);
    return timing;
}

// nmap's TCP connect scan of the same range and port, addresses with the
// port open read from its greppable output.
Timing Nmap(const Target& target)
{
    // -sT is a TCP connect scan, -Pn skips host discovery, -n skips name lookups and -T5 is nmap's
    // fastest timing; -oG - writes greppable output to the pipe, and stderr is discarded.
    const std::string command = "nmap -sT -Pn -n -T5 -p " + std::to_string(Wire::PORT) +
                                " -oG - " + target.nmapRange + " 2>/dev/null";
    const Clock::time_point start = Clock::now();
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr)
        return {-1, {}};
    Timing timing{0, {}};
    char line[1024];
    while (std::fgets(line, sizeof line, output) != nullptr)
    {
        char address[64];
        // Only lines reporting an open port count; %63s reads the address after "Host: " up to the
        // next space and fits the 64-byte buffer.
        if (std::strstr(line, "/open/") != nullptr && std::sscanf(line, "Host: %63s", address) == 1)
            timing.found.insert(address);
    }
    const int status = pclose(output);
    // The time includes reading all of nmap's output; a nonzero exit status turns the run into a
    // failure (-1).
    timing.ms = status == 0 ? MillisecondsSince(start) : -1;
    return timing;
}

// The run with the median time of runs.
template <typename Scan>
Timing Median(Scan scan, const Target& target, int runs)
{
    // The runs are sorted by time and the middle one is taken: with 3 runs index 1, with 4 runs
    // index 2, the later of the two middle runs. A failed run's -1 sorts first. main never passes
    // fewer than one run.
    std::vector<Timing> timings;
    for (int run = 0; run < runs; ++run)
        timings.push_back(scan(target));
    std::sort(timings.begin(), timings.end(),
              [](const Timing& a, const Timing& b) { return a.ms < b.ms; });
    return timings[timings.size() / 2];
}

// Only the expected servers are counted, so an address found outside them does not raise the
// count; each set lookup adds 0 or 1.
std::size_t CountFound(const Timing& timing, const Addresses& servers)
{
    std::size_t found = 0;
    for (const std::string& server : servers)
        found += timing.found.count(server);
    return found;
}

std::string Found(const Timing& timing, const Addresses& servers)
{
    // E.g. "3/3" when all three servers of a row were found, and "0/0" for the row that has none.
    return std::to_string(CountFound(timing, servers)) + "/" + std::to_string(servers.size());
}

// A /16 scan cancelled while it runs: the time from NB_cancel until NB_block
// returns.
Timing CancelLatency(const Target& target)
{
    NexiloDiscoveredCalvex** list = nullptr;
    int32_t count = 0;
    NexiloTicket ticket{};
    if (DISCOV_getCalvexList(6, 0, target.first, target.last, 0, 0, 0, &list, &count, &ticket) !=
        NEXILO_RESULT_OK)
        return {-1, {}};
    // The wait lets the scan get under way before the cancel.
    std::this_thread::sleep_for(std::chrono::milliseconds(CANCEL_AFTER_MS));
    // The clock starts just before NB_cancel, so only the time the scan takes to stop is measured,
    // not the time before it.
    const Clock::time_point cancelled = Clock::now();
    NB_cancel(&ticket);
    NB_block(&ticket);
    const Timing timing{MillisecondsSince(cancelled), {}};
    NB_destroy(&ticket);
    return timing;
}

bool NmapAvailable()
{
    // std::system returns 0 only when nmap could be run and exited with 0.
    return std::system("nmap --version >/dev/null 2>&1") == 0;
}

} // namespace

int main(int argc, char** argv)
{
    // A non-number or a negative count gives atoi 0 or less, which max raises to 1; with no
    // argument 3 runs are made.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::vector<Target> targets = {
        {"127.0.0.1-254 (automatic)", nullptr, nullptr, "127.0.0.1-254",
         {"127.0.0.240", "127.0.0.241", "127.0.0.242"}},
        {"127.0.64.0/20", "127.0.64.0", "127.0.79.255", "127.0.64.0/20",
         {"127.0.64.10", "127.0.72.20", "127.0.79.30"}},
        {"127.1.0.0/16", "127.1.0.0", "127.1.255.255", nullptr, {}},
    };
    // One simulator serves the servers of every row at once.
    std::vector<std::string> addresses;
    for (const Target& target : targets)
        addresses.insert(addresses.end(), target.servers.begin(), target.servers.end());
    SimProcess simulator(BenchServers(addresses), true);
    if (!simulator.Ready())
    {
        std::fprintf(stderr, "discovery_bench: calvex-sim did not start (addresses taken?)\n");
        return 1;
    }
    const bool nmap = NmapAvailable();
    std::printf("median of %d runs; stand-in: %u probes in flight, port %u\n", runs,
                NexiloNet::PROBES_IN_FLIGHT, unsigned{Wire::PORT});
    std::printf("%-26s %12s %7s %12s %7s %9s\n", "range", "stand-in ms", "found", "nmap ms",
                "found", "nmap/s-in");
    bool allFound = true;
    for (const Target& target : targets)
    {
        const Timing standIn = Median(StandIn, target, runs);
        // Only the library's results decide allFound and so the exit code; nmap's counts are
        // printed but never checked.
        allFound = allFound && CountFound(standIn, target.servers) == target.servers.size();
        std::printf("%-26s %12.1f %7s", target.label, standIn.ms,
                    Found(standIn, target.servers).c_str());
        if (nmap && target.nmapRange != nullptr)
        {
            const Timing baseline = Median(Nmap, target, runs);
            // The last column divides nmap's time by the library's, so a value above 1 means nmap
            // took longer.
            std::printf(" %12.1f %7s %9.2f", baseline.ms, Found(baseline, target.servers).c_str(),
                        baseline.ms / standIn.ms);
        }
        std::printf("\n");
    }
    std::printf("cancel of %s after %d ms: %.2f ms until NB_block returns\n",
                targets.back().label, CANCEL_AFTER_MS,
                Median(CancelLatency, targets.back(), runs).ms);
    if (!nmap)
        std::printf("nmap not installed: no baseline\n");
    std::printf("every simulated server found by the stand-in: %s\n", allFound ? "yes" : "no");
    // The exit code is 1 if any expected server was missed in a median run.
    return allFound ? 0 : 1;
}
