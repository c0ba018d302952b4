// The stand-in access library's Windows build against a calvex-sim that runs
// natively on the same machine (under Wine both share the loopback network):
// logins, listings, the loopback-only rail, a discovery of a /24 that finds
// the simulated servers, and a cancelled discovery. A plain program, as it
// must run where no GoogleTest is built: it prints each failed check and
// exits with 1 when any failed.
//
// Usage: nexilo_net_wine_check <password> <first server> <second server> <free address>
// The two servers are those of tests/windows-net/wine-check-servers.json moved to
// one /24 of 127.x; the free address is in that /24 with nothing listening.
#include "NexiloNetStats.h"
#include "nexilo10.h"
#include "nexilo_zelm.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The number of failed checks; main turns it into the exit code.
int g_failures = 0;

void Check(bool passed, const std::string& what)
{
    // Flushing after each line means the results so far are shown even when a later call hangs.
    std::printf("%s: %s\n", passed ? "ok" : "FAILED", what.c_str());
    std::fflush(stdout);
    if (!passed)
        ++g_failures;
}

// Texts joined with ", " in brackets: {"Office", "Proof"} gives "[Office, Proof]", and no texts
// give "[]".
std::string Joined(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const std::string& text : texts)
        joined += (joined.empty() ? "" : ", ") + text;
    return "[" + joined + "]";
}

void CheckNames(const std::vector<std::string>& got, const std::vector<std::string>& expected,
                const std::string& what)
{
    // The names are compared in order; the expected list is printed only on a mismatch.
    Check(got == expected, what + " " + Joined(got) + (got == expected ? "" : " expected " + Joined(expected)));
}

int32_t Login(const std::string& address, const char* password, NexiloHandle& handle)
{
    // The session is written into handle; the returned result code tells whether the login worked.
    return ZELM_connect3(address.c_str(), "admin", "JDF_client", password, 0, -1, -1, -1,
                         NEXILO_PROTOCOL_VERSION, 0, &handle, nullptr);
}

// The names of a listing, every block released.
std::vector<std::string> Take(int32_t code, char** names, NexiloAttributes** sets, int32_t count)
{
    std::vector<std::string> taken;
    // Nothing is read from a failed listing; the outer arrays are still passed to nexilo_free
    // below.
    for (int32_t i = 0; code == NEXILO_RESULT_OK && i < count; ++i)
    {
        taken.push_back(names[i]);
        freeNexiloAttributes(sets[i]);
        nexilo_free(names[i]);
    }
    nexilo_free(sets);
    nexilo_free(names);
    return taken;
}

std::vector<std::string> Printers(NexiloHandle handle, bool hidden)
{
    NexiloLpSession session = nullptr;
    Check(LP_openSession(handle, &session, nullptr) == NEXILO_RESULT_OK, "LP_openSession");
    if (hidden)
        LP_enableHiddenLogicalPrinters(&session, nullptr);
    NexiloAttributes** sets = nullptr;
    char** names = nullptr;
    int32_t count = 0;
    const int32_t code = LP_getLogicalPrinterAttributesList(&session, &sets, &names, &count, nullptr);
    Check(code == NEXILO_RESULT_OK, "printer listing gives " + std::to_string(code));
    // The session is closed before Take, which needs only the returned arrays.
    LP_closeSession(&session, nullptr);
    return Take(code, names, sets, count);
}

std::vector<std::string> Presets(NexiloHandle handle)
{
    NexiloResmanSession session = nullptr;
    Check(RESMAN_openSession(handle, &session, nullptr) == NEXILO_RESULT_OK, "RESMAN_openSession");
    NexiloAttributes** sets = nullptr;
    char** names = nullptr;
    int32_t count = 0;
    const int32_t code =
        RESMAN_getResourceWithSettingsInContainer(&session, "preset", &names, &sets, &count, nullptr);
    Check(code == NEXILO_RESULT_OK, "preset listing gives " + std::to_string(code));
    RESMAN_closeSession(&session, nullptr);
    return Take(code, names, sets, count);
}

void CheckSession(const std::string& address, const char* password)
{
    NexiloHandle handle = nullptr;
    const int32_t code = Login(address, password, handle);
    Check(code == NEXILO_RESULT_OK, "login at " + address + " gives " + std::to_string(code));
    // Without a login there is no handle to check with.
    if (code != NEXILO_RESULT_OK)
        return;
    Check(INIT_serverIsReady(handle, nullptr) == NEXILO_RESULT_OK, "server is ready");
    // The same server listed without and then with hidden printers: only "Service Calibration" is
    // added.
    CheckNames(Printers(handle, false), {"Office", "Office Hold", "Proof"}, "printers");
    CheckNames(Printers(handle, true), {"Office", "Office Hold", "Proof", "Service Calibration"},
               "printers with hidden ones");
    CheckNames(Presets(handle), {"Proof A3", "Internal"}, "presets");
    Check(ZELM_nexiloShutdown(handle, nullptr) == NEXILO_RESULT_OK, "logout");
    Check(INIT_disconnect(handle, nullptr) == NEXILO_RESULT_OK, "disconnect");
}

void CheckRefusals(const std::string& server, const std::string& freeAddress)
{
    NexiloHandle handle = nullptr;
    // The same handle is reused; only the result codes are checked.
    Check(Login(server, "wrong", handle) == NEXILO_RESULT_ACCESS_DENIED, "a wrong password is refused");
    Check(Login(freeAddress, "wrong", handle) == NEXILO_RESULT_CONNECTION_FAILED,
          "no server at " + freeAddress + " fails as a connection failure");
    // Never reached: the rail refuses before a socket is opened.
    const uint64_t attempts = NexiloNet::GetStats().connectAttempts;
    Check(Login("192.0.2.1", "wrong", handle) == NEXILO_RESULT_CONNECTION_FAILED &&
              NexiloNet::GetStats().connectAttempts == attempts,
          "an address outside loopback fails without a connect");
}

using Clock = std::chrono::steady_clock;

// Polls a discovery until it hands its result over or fails, within limit.
int32_t Finish(NexiloTicket& ticket, NexiloDiscoveredCalvex**& list, float& progress,
               std::chrono::seconds limit)
{
    // The deadline; progress is polled every 10 ms until then.
    const auto end = Clock::now() + limit;
    int32_t code = NEXILO_RESULT_OK;
    // Ends when the list arrives, the ticket reports a failure, or the deadline passes.
    while (list == nullptr && code == NEXILO_RESULT_OK && Clock::now() < end)
    {
        code = NB_checkTicket(&ticket, &progress, nullptr, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A timeout still returns NEXILO_RESULT_OK with list null, so callers check the list as well.
    return code;
}

void Release(NexiloTicket& ticket, NexiloDiscoveredCalvex** list, int32_t count)
{
    NB_destroy(&ticket);
    // The list is freed only when the discovery handed one over.
    if (list != nullptr)
        DISCOV_freeDiscoveredCalvexExList(list, count, nullptr);
}

void CheckDiscovery(const std::string& first, const std::string& second)
{
    const std::string net = first.substr(0, first.rfind('.') + 1);
    NexiloTicket ticket{};
    NexiloDiscoveredCalvex** list = nullptr;
    int32_t count = 0;
    const auto started = Clock::now();
    Check(DISCOV_getCalvexList(6, 0, (net + "1").c_str(), (net + "254").c_str(), 0, 0, 0, &list,
                               &count, &ticket) == NEXILO_RESULT_OK,
          "discovery of " + net + "1-254 starts");
    float progress = 0;
    const int32_t code = Finish(ticket, list, progress, std::chrono::seconds(60));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    // The full result needs both the list and exactly 100 % progress.
    Check(code == NEXILO_RESULT_OK && list != nullptr && progress == 100.0f,
          "discovery ends with its result at 100 % in " + std::to_string(took.count()) + " ms");
    std::map<std::string, std::string> found;
    // Maps each address to "name / first device name", with nothing after the slash for a server
    // without devices.
    for (int32_t i = 0; list != nullptr && i < count; ++i)
        found[list[i]->ipAddress] = list[i]->name + std::string(" / ") +
                                    (list[i]->deviceCount > 0 ? list[i]->deviceNames[0] : "");
    const std::map<std::string, std::string> expected{
        {first, "Wine Check Alpha / Calvex Halden 9100"}, {second, "Wine Check Beta / Calvex Orla 40"}};
    std::string text;
    for (const auto& [address, server] : found)
        text += address + " " + server + "; ";
    // Map equality ignores the order of discovery and fails on a missing or an extra server.
    Check(found == expected, "discovery finds exactly both servers: " + text);
    Release(ticket, list, count);
}

// A scan of 65,536 addresses, cancelled at once, ends early without a result.
void CheckCancel()
{
    NexiloTicket ticket{};
    NexiloDiscoveredCalvex** list = nullptr;
    int32_t count = 0;
    const uint64_t attempts = NexiloNet::GetStats().connectAttempts;
    const auto started = Clock::now();
    Check(DISCOV_getCalvexList(6, 0, "127.1.0.0", "127.1.255.255", 0, 0, 0, &list, &count,
                               &ticket) == NEXILO_RESULT_OK,
          "discovery of 127.1.0.0-127.1.255.255 starts");
    // Lets the scan get under way before it is cancelled.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Check(NB_cancel(&ticket) == NEXILO_RESULT_OK, "NB_cancel");
    // Waits until the cancelled discovery has stopped, so the counts below are final.
    Check(NB_block(&ticket) == NEXILO_RESULT_OK, "NB_block after the cancel");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    float progress = 0;
    NB_checkTicket(&ticket, &progress, nullptr, nullptr);
    // The connects made by this scan alone, since the counter was read before it started.
    const uint64_t probed = NexiloNet::GetStats().connectAttempts - attempts;
    // Fewer than 65,536 probes, no list and under 100 % show the scan stopped early.
    Check(progress < 100.0f && list == nullptr && probed < 65536,
          "the cancelled scan stopped after " + std::to_string(probed) + " probes, " +
              std::to_string(took.count()) + " ms, at " + std::to_string(progress) + " %");
    Release(ticket, list, count);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf(stderr, "usage: %s <password> <first server> <second server> <free address>\n",
                     argv[0]);
        return 2;
    }
    // The login, refusal and discovery checks all use the first server.
    CheckSession(argv[2], argv[1]);
    CheckRefusals(argv[2], argv[4]);
    CheckDiscovery(argv[2], argv[3]);
    CheckCancel();
    std::printf("%d failed check(s)\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
