// The stand-in library's discovery against calvex-sim on loopback: servers
// found with their names and devices, ranges, refused requests, skipped
// addresses, progress, cancelling, and the release of every result.
#include "NetAccess.h"
#include "NexiloNetDiscovery.h"
#include "NexiloNetStats.h"
#include "SimData.h"
#include "SimProcess.h"
#include "SimProtocol.h"
#include "nexilo10.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using Json = nlohmann::ordered_json;
using Texts = std::vector<std::string>;

namespace
{

using Found = Discovery::Found;

// One server entry for the sim's data file, with the fault delay applied to every reply. The tests
// take each server's real address from m_sim->Address and not from this field.
Json Server(const std::string& name, const Texts& devices, int delayMs = 0)
{
    return {{"address", "set by SimProcess"},
            {"name", name},
            {"devices", devices},
            {"login", {{"password", "discovery-password"}}},
            {"faults", {{"delayMs", delayMs}}}};
}

// A running library-wide total; tests compare it before and after, so attempts made by earlier
// tests do not matter.
uint64_t ConnectAttempts()
{
    return NexiloNet::GetStats().connectAttempts;
}

// Reads the Linux /proc listing of this process's descriptors. The count includes the descriptor
// the iterator itself holds, which is the same on each call, so only differences between two
// counts matter.
std::ptrdiff_t OpenDescriptors()
{
    const std::filesystem::directory_iterator folder("/proc/self/fd");
    return std::distance(begin(folder), end(folder));
}

class DiscoveryTest : public testing::Test
{
protected:
    // Cleared before each test so the value set in the environment cannot change which addresses
    // discovery may contact.
    void SetUp() override { unsetenv("NEXILO_ALLOW_REMOTE_HOSTS"); }

    // Three servers on free addresses, by address with what they say.
    std::map<std::string, Found> StartServers()
    {
        // The third name contains non-ASCII bytes, so names are compared byte for byte as the sim
        // sends them.
        const std::vector<Found> servers = {{"Calvex Halden", {"Halden 9100", "Halden 7"}},
                                            {"Calvex Lumen", {}},
                                            {"Caf\xC3\xA9 Calvex", {"Lumen 5"}}};
        Json data = Json::array();
        for (const Found& server : servers)
            data.push_back(Server(server.name, server.devices));
        m_sim.emplace(data);
        std::map<std::string, Found> expected;
        // If the sim did not start, the map stays empty; callers assert Ready() right after
        // calling this.
        for (std::size_t i = 0; m_sim->Ready() && i < servers.size(); ++i)
            expected[m_sim->Address(i)] = servers[i];
        return expected;
    }

    // Empty until a test starts a sim, so tests that need no servers start none.
    std::optional<SimProcess> m_sim;
};

} // namespace

TEST_F(DiscoveryTest, ServersOfTheRangeAreFoundWithNameAndDevices)
{
    const auto expected = StartServers();
    ASSERT_TRUE(m_sim->Ready());
    Discovery discovery;

    ASSERT_EQ(discovery.Start("127.0.51.1", "127.0.51.254"), NEXILO_RESULT_OK);
    ASSERT_TRUE(discovery.Finish());

    // Other test programs may serve on this network too: only ours are checked.
    const auto found = discovery.Servers();
    for (const auto& [address, server] : expected)
    {
        ASSERT_EQ(found.count(address), 1u) << address;
        EXPECT_EQ(found.at(address), server) << address;
        // The sim logs a line for each request it answers; this one shows that discovery asked for
        // identity and got status 0.
        EXPECT_TRUE(m_sim->WaitForLine(address + " #1 identity -> 0"));
    }
    // Progress must never go down and must reach 100 only with the last reading. The reading
    // before it must be below 100, so completion is not reported twice.
    EXPECT_TRUE(std::is_sorted(discovery.readings.begin(), discovery.readings.end()));
    EXPECT_EQ(discovery.readings.back(), 100.0f);
    EXPECT_LT(discovery.readings.end()[-2], 100.0f);
    EXPECT_EQ(discovery.Poll(), 100.0f);
}

TEST_F(DiscoveryTest, RangeSearchFindsOnlyTheServersInside)
{
    const auto expected = StartServers();
    ASSERT_TRUE(m_sim->Ready());
    Texts addresses;
    for (const auto& [address, server] : expected)
        addresses.push_back(address);
    std::sort(addresses.begin(), addresses.end(), [](const std::string& a, const std::string& b) {
        return NexiloNet::DiscoveryRange(a.c_str(), a.c_str())->first <
               NexiloNet::DiscoveryRange(b.c_str(), b.c_str())->first;
    });
    Discovery discovery;

    // A range from the second address to the third must leave out the first.
    ASSERT_EQ(discovery.Start(addresses[1], addresses[2]), NEXILO_RESULT_OK);
    ASSERT_TRUE(discovery.Finish());

    const auto found = discovery.Servers();
    EXPECT_EQ(found.count(addresses[0]), 0u);
    EXPECT_EQ(found.count(addresses[1]), 1u);
    EXPECT_EQ(found.count(addresses[2]), 1u);
}

TEST_F(DiscoveryTest, AutomaticSearchCoversTheFirstLoopbackNetwork)
{
    EXPECT_EQ(NexiloNet::DiscoveryRange(nullptr, nullptr),
              (NexiloNet::AddressRange{0x7F000001u, 0x7F0000FEu}));
    Discovery discovery;

    ASSERT_EQ(discovery.Start(nullptr, nullptr), NEXILO_RESULT_OK);
    ASSERT_TRUE(discovery.Finish());

    // Other programs may serve on loopback, so the test only checks that every server found lies
    // inside the automatic range.
    for (const auto& [address, server] : discovery.Servers())
    {
        const auto range = NexiloNet::DiscoveryRange(address.c_str(), address.c_str());
        ASSERT_TRUE(range) << address;
        EXPECT_GE(range->first, 0x7F000001u) << address;
        EXPECT_LE(range->first, 0x7F0000FEu) << address;
    }
}

TEST_F(DiscoveryTest, RefusedRequestsStartNothing)
{
    struct Case
    {
        int32_t version;
        const char* start;
        const char* end;
    };
    const Case cases[] = {
        {6, "127.0.0.1", nullptr},          {6, nullptr, "127.0.0.9"},
        {6, "printer", "127.0.0.9"},        {6, "127.0.0.1", "127.0.0.256"},
        {6, "127.1", "127.0.0.9"},          {6, " 127.0.0.1", "127.0.0.9"},
        {6, "::1", "::1"},                  {6, "127.0.0.9", "127.0.0.1"},
        {6, "127.0.0.0", "127.1.0.0"},      {6, "0.0.0.0", "255.255.255.255"},
        {5, "127.0.0.1", "127.0.0.9"},
    };
    const uint64_t attempts = ConnectAttempts();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.start ? c.start : "null") + " - " + (c.end ? c.end : "null"));
        Discovery discovery;
        EXPECT_NE(discovery.Start(c.start, c.end, c.version), NEXILO_RESULT_OK);
        // Set beforehand to show that NB_checkTicket leaves progress unchanged when the ticket is
        // invalid.
        float progress = 1.0f;
        EXPECT_EQ(NB_checkTicket(&discovery.Ticket(), &progress, nullptr, nullptr),
                  NEXILO_RESULT_INVALID_HANDLE);
        EXPECT_EQ(progress, 1.0f);
        EXPECT_EQ(discovery.list, nullptr);
    }
    EXPECT_EQ(NexiloNet::DiscoveryRange("127.1.0.0", "127.1.255.255"),
              (NexiloNet::AddressRange{0x7F010000u, 0x7F01FFFFu}));
    // None of the refused starts tried to connect.
    EXPECT_EQ(ConnectAttempts(), attempts);
}

TEST_F(DiscoveryTest, AddressesOutsideLoopbackAreSkippedWithoutAConnect)
{
    const uint64_t attempts = ConnectAttempts();
    Discovery discovery;

    // TEST-NET-1, a documentation network: never contacted, only counted.
    ASSERT_EQ(discovery.Start("192.0.2.0", "192.0.2.255"), NEXILO_RESULT_OK);
    ASSERT_TRUE(discovery.Finish());

    // No servers are found, yet progress still reaches 100 once every address has been skipped.
    EXPECT_EQ(discovery.count, 0);
    EXPECT_EQ(discovery.readings.back(), 100.0f);
    EXPECT_EQ(ConnectAttempts(), attempts);
}

TEST_F(DiscoveryTest, CancelStopsAProbeWaitingForASlowServer)
{
    // With a 60-second delay, the probe is still waiting for a reply when the cancel comes.
    m_sim.emplace(Json::array({Server("Slow Calvex", {}, 60000)}));
    ASSERT_TRUE(m_sim->Ready());
    const std::string address = m_sim->Address(0);
    const uint64_t attempts = ConnectAttempts();
    Discovery discovery;
    ASSERT_EQ(discovery.Start(address, address), NEXILO_RESULT_OK);
    // Waiting for the connect makes the cancel hit a probe that is in flight, not one that has not
    // started.
    ASSERT_TRUE(WaitUntil([&] { return ConnectAttempts() > attempts; }));

    EXPECT_EQ(NB_cancel(&discovery.Ticket()), NEXILO_RESULT_OK);
    EXPECT_EQ(NB_block(&discovery.Ticket()), NEXILO_RESULT_OK);

    // Had the probe run to its end, every address would be done.
    EXPECT_LT(discovery.Poll(), 100.0f);
    EXPECT_EQ(discovery.list, nullptr);
}

// Most addresses of a large range are refused; their sockets connect again
// for later addresses, where the servers are here.
TEST_F(DiscoveryTest, RangeOfSeveralRoundsOfProbesFindsEveryServer)
{
    const auto expected = StartServers();
    ASSERT_TRUE(m_sim->Ready());
    // The servers are on 127.0.51.0/24, the last quarter of the range.
    constexpr uint64_t ADDRESSES = 1024;
    // 1024 / 4 * 3 = 768 addresses lie before the servers' quarter; this must be at least two
    // rounds of probes.
    static_assert(ADDRESSES / 4 * 3 >= 2 * NexiloNet::PROBES_IN_FLIGHT,
                  "the servers' probes come after two rounds");
    const std::ptrdiff_t descriptors = OpenDescriptors();
    const uint64_t attempts = ConnectAttempts();
    std::map<std::string, Found> found;
    {
        Discovery discovery;
        ASSERT_EQ(discovery.Start("127.0.48.0", "127.0.51.255"), NEXILO_RESULT_OK);
        ASSERT_TRUE(discovery.Finish());
        found = discovery.Servers();
        EXPECT_EQ(discovery.readings.back(), 100.0f);
    }

    for (const auto& [address, server] : expected)
    {
        ASSERT_EQ(found.count(address), 1u) << address;
        EXPECT_EQ(found.at(address), server) << address;
    }
    // Exactly one connect per address: 1024 in all, with no address tried twice.
    EXPECT_EQ(ConnectAttempts() - attempts, ADDRESSES);
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST_F(DiscoveryTest, CancelAfterSeveralRoundsOfProbesClosesEverySocket)
{
    const std::ptrdiff_t descriptors = OpenDescriptors();
    const uint64_t attempts = ConnectAttempts();
    {
        Discovery discovery;
        ASSERT_EQ(discovery.Start("127.1.0.0", "127.1.255.255"), NEXILO_RESULT_OK);
        // Waits until more than two rounds of connects have started, so sockets have been reused
        // before the cancel.
        ASSERT_TRUE(WaitUntil(
            [&] { return ConnectAttempts() - attempts > 2 * NexiloNet::PROBES_IN_FLIGHT; }));

        EXPECT_EQ(NB_cancel(&discovery.Ticket()), NEXILO_RESULT_OK);
        EXPECT_EQ(NB_block(&discovery.Ticket()), NEXILO_RESULT_OK);

        // Fewer connects than the largest allowed range, which shows the cancel stopped the search
        // early.
        EXPECT_LT(ConnectAttempts() - attempts, NexiloNet::MAX_DISCOVERY_ADDRESSES);
        EXPECT_LT(discovery.Poll(), 100.0f);
        EXPECT_EQ(discovery.list, nullptr);
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

// The result reaches the caller only through NB_checkTicket; one never
// handed over is released with the ticket (the sanitizer build checks).
TEST_F(DiscoveryTest, ResultIsHandedOverOnlyByPollingAndOtherwiseReleased)
{
    const auto expected = StartServers();
    ASSERT_TRUE(m_sim->Ready());
    const std::string address = expected.begin()->first;
    // false: the ticket finishes and is dropped without ever being polled. true: it is cancelled
    // after it has ended and then polled, which must still hand over nothing.
    for (const bool cancelFirst : {false, true})
    {
        SCOPED_TRACE(cancelFirst ? "cancelled after the end" : "never polled");
        Discovery discovery;
        ASSERT_EQ(discovery.Start(address, address), NEXILO_RESULT_OK);
        // Blocking waits for the end but does not hand over the result; only polling does.
        EXPECT_EQ(NB_block(&discovery.Ticket()), NEXILO_RESULT_OK);
        EXPECT_EQ(discovery.list, nullptr);
        if (cancelFirst)
        {
            NB_cancel(&discovery.Ticket());
            discovery.Poll();
            EXPECT_EQ(discovery.list, nullptr);
        }
    }
}

TEST_F(DiscoveryTest, DestroyedOrClearedTicketsAreUnknown)
{
    Discovery discovery;
    ASSERT_EQ(discovery.Start("127.0.52.1", "127.0.52.4"), NEXILO_RESULT_OK);
    ASSERT_TRUE(discovery.Finish());
    // A copy of the ticket is taken before it is destroyed, so the stale copy must be refused as
    // well.
    NexiloTicket copy = discovery.Ticket();

    EXPECT_EQ(NB_destroy(&discovery.Ticket()), NEXILO_RESULT_OK);
    // After NB_zero the original is cleared; the check on opaque[0] at the end confirms it.
    EXPECT_EQ(NB_zero(&discovery.Ticket()), NEXILO_RESULT_OK);

    float progress = 1.0f;
    for (NexiloTicket* ticket : {&copy, &discovery.Ticket()})
    {
        EXPECT_EQ(NB_checkTicket(ticket, &progress, nullptr, nullptr), NEXILO_RESULT_INVALID_HANDLE);
        EXPECT_EQ(NB_block(ticket), NEXILO_RESULT_INVALID_HANDLE);
        EXPECT_EQ(NB_destroy(ticket), NEXILO_RESULT_INVALID_HANDLE);
    }
    EXPECT_EQ(progress, 1.0f);
    EXPECT_EQ(discovery.Ticket().opaque[0], 0);
}

TEST(SimIdentityTest, AnswersNameAndDevicesWithoutALogin)
{
    // The server is built directly in code, without a data file.
    SimServer server;
    server.name = "Calvex Halden";
    server.devices = {"Halden 9100", "Halden 7"};
    server.password = "pw";
    const Json expected = {{"status", 0}, {"name", "Calvex Halden"},
                           {"devices", {"Halden 9100", "Halden 7"}}};
    SimConnection connection;

    const SimOutcome anonymous = AnswerRequest(server, connection, R"({"op":"identity"})");
    EXPECT_EQ(Json::parse(anonymous.payload), expected);
    EXPECT_EQ(anonymous.summary, "identity -> 0");
    // An identity request without a login is answered and then the connection is closed. After a
    // login, the same request keeps the connection open.
    EXPECT_TRUE(anonymous.close);

    // The login reply is not checked here; the open connection at the end shows that the login
    // worked.
    AnswerRequest(server, connection,
                  R"({"op":"login","user":"admin","client":"JDF_client","password":"pw","version":1})");
    const SimOutcome loggedIn = AnswerRequest(server, connection, R"({"op":"identity"})");
    EXPECT_EQ(Json::parse(loggedIn.payload), expected);
    EXPECT_FALSE(loggedIn.close);
}
