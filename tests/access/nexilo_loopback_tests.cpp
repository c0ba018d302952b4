// The loopback suite: Nexilo and the stand-in library against the servers of
// loopback-servers.json, served by a calvex-sim on loopback that either the
// caller or the suite started (LoopbackServers.h), so that the Windows build
// runs it under Wine as the Linux build does natively: logins and refused
// ones, listings, logout, texts beyond ASCII in the system's code page, the
// loopback-only rail, a discovery of the servers' /24 and a cancelled one.
#include "LoopbackServers.h"
#include "LoopbackTest.h"
#include "NetAccess.h"
#include "NexiloNetDiscovery.h"
#include "NexiloNetStats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using Texts = std::vector<std::string>;
using Names = std::vector<std::wstring>;

namespace
{

// Given or started once, before the first test.
[[maybe_unused]] testing::Environment* const g_servers =
    testing::AddGlobalTestEnvironment(new LoopbackEnvironment);

// What each server of loopback-servers.json serves, in the file's order, in
// UTF-8 as the file has it.
struct ServerData
{
    Discovery::Found identity;
    Texts printers;
    Texts printersWithHidden;
    Texts presets;
};

const ServerData SERVERS[] = {
    {{"Loopback Alpha", {"Calvex Halden 9100", "Calvex Halden 7"}},
     {"Office", "Office Hold", "Proof", "Caf\xC3\xA9 Flyer"},
     {"Office", "Office Hold", "Service Calibration", "Proof", "Caf\xC3\xA9 Flyer"},
     {"Proof A3", "Internal"}},
    {{"Loopback B\xC3\xA9ta", {"Calvex Orla 40", "Orla \xE2\x80\xAE" "04"}},
     {"Studio", "Studio \xCE\xA9"},
     {"Studio", "Studio \xCE\xA9"},
     {}},
};

// The texts as the stand-in hands them out here (LoopbackServers.h).
Texts HandedOut(const Texts& texts)
{
    Texts handedOut;
    for (const std::string& text : texts)
        handedOut.push_back(InSystemCodePage(text));
    return handedOut;
}

Discovery::Found HandedOut(const Discovery::Found& found)
{
    return {InSystemCodePage(found.name), HandedOut(found.devices)};
}

const std::vector<std::string>& Servers()
{
    return LoopbackEnvironment::Addresses().servers;
}

uint64_t ConnectAttempts()
{
    return NexiloNet::GetStats().connectAttempts;
}

// The first three parts of an address with their dots: "127.0.51.".
std::string Network(const std::string& address)
{
    return address.substr(0, address.rfind('.') + 1);
}

} // namespace

TEST_F(LoopbackTest, SessionListsPrintersAndPresetsUntilLogout)
{
    ASSERT_EQ(Servers().size(), std::size(SERVERS));
    for (std::size_t server = 0; server < std::size(SERVERS); ++server)
    {
        SCOPED_TRACE(Servers()[server]);
        const ServerData& expected = SERVERS[server];
        NexiloHandle handle = nullptr;
        ASSERT_EQ(Login(Servers()[server], "admin", "JDF_client", LOOPBACK_PASSWORD, handle),
                  NEXILO_RESULT_OK);
        EXPECT_EQ(INIT_serverIsReady(handle, nullptr), NEXILO_RESULT_OK);
        int32_t printersCode = -1, hiddenCode = -1, presetsCode = -1;

        EXPECT_EQ(ListPrinters(handle, false, printersCode), HandedOut(expected.printers));
        EXPECT_EQ(ListPrinters(handle, true, hiddenCode), HandedOut(expected.printersWithHidden));
        EXPECT_EQ(ListPresets(handle, presetsCode), HandedOut(expected.presets));

        EXPECT_EQ(printersCode, NEXILO_RESULT_OK);
        EXPECT_EQ(hiddenCode, NEXILO_RESULT_OK);
        EXPECT_EQ(presetsCode, NEXILO_RESULT_OK);
        EXPECT_EQ(ZELM_nexiloShutdown(handle, nullptr), NEXILO_RESULT_OK);
        EXPECT_EQ(INIT_serverIsReady(handle, nullptr), NEXILO_RESULT_CONNECTION_FAILED);
        EXPECT_EQ(INIT_disconnect(handle, nullptr), NEXILO_RESULT_OK);
        EXPECT_EQ(INIT_handleIsValid(handle, nullptr), NEXILO_RESULT_INVALID_HANDLE);
    }
}

// The servers' texts come as the maker's library hands them out: on Windows
// in the system's code page, on Linux in UTF-8 as the server sends them.
// Pinned here for UTF-8 and for Windows-1252, Wine's code page with an
// English or C locale: "\u00E9" is one byte there, and what the code page
// cannot hold (a direction override, "\u03A9") is "?". The program reads a
// printer's name back as the server has it, or with that "?".
TEST_F(LoopbackTest, NamesBeyondAsciiComeInTheSystemsCodePage)
{
    ASSERT_EQ(Servers().size(), std::size(SERVERS));
    const unsigned codePage = SystemCodePage();
    if (codePage != 0 && codePage != 1252 && codePage != 65001)
        GTEST_SKIP() << "the texts are pinned for UTF-8 and Windows-1252, not for code page " << codePage;
    const bool utf8 = codePage != 1252;

    Discovery discovery;
    ASSERT_EQ(discovery.Start(Servers()[1], Servers()[1]), NEXILO_RESULT_OK);
    ASSERT_TRUE(discovery.Finish());
    const Discovery::Found beta =
        utf8 ? Discovery::Found{"Loopback B\xC3\xA9ta", {"Calvex Orla 40", "Orla \xE2\x80\xAE" "04"}}
             : Discovery::Found{"Loopback B\xE9ta", {"Calvex Orla 40", "Orla ?04"}};
    EXPECT_EQ(discovery.Servers(), (std::map<std::string, Discovery::Found>{{Servers()[1], beta}}));

    NexiloHandle handle = nullptr;
    ASSERT_EQ(Login(Servers()[1], "admin", "JDF_client", LOOPBACK_PASSWORD, handle), NEXILO_RESULT_OK);
    int32_t code = -1;
    EXPECT_EQ(ListPrinters(handle, false, code), (Texts{"Studio", utf8 ? "Studio \xCE\xA9" : "Studio ?"}));
    EXPECT_EQ(code, NEXILO_RESULT_OK);
    EXPECT_EQ(INIT_disconnect(handle, nullptr), NEXILO_RESULT_OK);

    for (const auto& [server, expected] :
         {std::pair{0, L"Caf\u00E9 Flyer"}, std::pair{1, utf8 ? L"Studio \u03A9" : L"Studio ?"}})
    {
        Names names;
        ASSERT_TRUE(m_nexilo.GetVirtualPrinterNames(names, Wide(Servers()[server])));
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end())
            << testing::PrintToString(names);
    }
}

TEST_F(LoopbackTest, WrongCredentialsAreDenied)
{
    ASSERT_FALSE(Servers().empty());
    const std::string& server = Servers()[0];
    struct Case
    {
        const char* user;
        const char* client;
        const char* password;
    };
    const Case cases[] = {
        {"admin", "JDF_client", "7d3a95c0e1b84f26a9c05d17e4b2f83c"},
        {"admin", "JDF_client", ""},
        {"root", "JDF_client", LOOPBACK_PASSWORD},
        {"admin", "other_client", LOOPBACK_PASSWORD},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.user << " " << c.client << " " << c.password);
        NexiloHandle handle = nullptr;
        EXPECT_EQ(Login(server, c.user, c.client, c.password, handle), NEXILO_RESULT_ACCESS_DENIED);
        EXPECT_EQ(handle, nullptr);
    }
    NexiloHandle handle = nullptr;
    ASSERT_EQ(Login(server, "admin", "JDF_client", LOOPBACK_PASSWORD, handle), NEXILO_RESULT_OK);
    EXPECT_EQ(INIT_disconnect(handle, nullptr), NEXILO_RESULT_OK);
}

TEST_F(LoopbackTest, WrongConfiguredPasswordFailsTheListing)
{
    ASSERT_FALSE(Servers().empty());
    LoadConfiguration(std::string("not-the-password"));
    m_log.emplace();
    Names names;

    EXPECT_FALSE(m_nexilo.GetVirtualPrinterNames(names, Wide(Servers()[0])));

    EXPECT_TRUE(names.empty());
    const auto lines = m_log->Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[debug] ConnectToCalvex failed with error -5"),
              lines.end());
    EXPECT_EQ(m_log->Text().find("not-the-password"), std::string::npos);
}

TEST_F(LoopbackTest, AddressWithoutListenerIsRefusedNotWaitedFor)
{
    const NexiloNet::Stats before = NexiloNet::GetStats();
    NexiloHandle handle = nullptr;

    const int32_t code = ZELM_connect3(LoopbackEnvironment::Addresses().free.c_str(), "admin",
                                       "JDF_client", LOOPBACK_PASSWORD, 0, 600000, -1, -1,
                                       NEXILO_PROTOCOL_VERSION, 0, &handle, nullptr);

    EXPECT_EQ(code, NEXILO_RESULT_CONNECTION_FAILED);
    EXPECT_EQ(handle, nullptr);
    const NexiloNet::Stats after = NexiloNet::GetStats();
    EXPECT_EQ(after.connectAttempts, before.connectAttempts + 1);
    EXPECT_EQ(after.lastConnectError, CONNECTION_REFUSED);
}

TEST_F(LoopbackTest, OtherAddressesAreRefusedBeforeAnyConnect)
{
    const char* const addresses[] = {"192.0.2.1", "198.51.100.7", "2001:db8::1",
                                     "::ffff:192.0.2.1", "0.0.0.0"};
    const NexiloNet::Stats before = NexiloNet::GetStats();
    for (const char* address : addresses)
    {
        NexiloHandle handle = nullptr;
        EXPECT_EQ(Login(address, "admin", "JDF_client", LOOPBACK_PASSWORD, handle),
                  NEXILO_RESULT_CONNECTION_FAILED)
            << address;
        EXPECT_EQ(handle, nullptr);
    }
    Names names;
    EXPECT_FALSE(m_nexilo.GetVirtualPrinterNames(names, L"192.0.2.1"));

    EXPECT_EQ(NexiloNet::GetStats().connectAttempts, before.connectAttempts);
}

// The suite's servers are alone on their /24: the Linux build's on
// 127.0.51.0/24 while ctest runs its tests one by one, the Wine run's on a
// /24 that scripts/windows-test takes for them.
TEST(LoopbackDiscoveryTest, DiscoveryOfTheServersNetworkFindsExactlyThem)
{
    ASSERT_EQ(Servers().size(), std::size(SERVERS));
    const std::string network = Network(Servers()[0]);
    std::map<std::string, Discovery::Found> expected;
    for (std::size_t server = 0; server < std::size(SERVERS); ++server)
    {
        ASSERT_EQ(Network(Servers()[server]), network) << Servers()[server];
        expected[Servers()[server]] = HandedOut(SERVERS[server].identity);
    }
    Discovery discovery;

    ASSERT_EQ(discovery.Start(network + "1", network + "254"), NEXILO_RESULT_OK);
    ASSERT_TRUE(discovery.Finish());

    EXPECT_EQ(discovery.Servers(), expected);
    EXPECT_EQ(discovery.readings.back(), 100.0f);
}

TEST(LoopbackDiscoveryTest, CancelStopsALargeScanEarly)
{
    // At once, and once the scan has begun to probe.
    for (const bool probing : {false, true})
    {
        SCOPED_TRACE(probing);
        const uint64_t attempts = ConnectAttempts();
        Discovery discovery;
        ASSERT_EQ(discovery.Start("127.1.0.0", "127.1.255.255"), NEXILO_RESULT_OK);
        if (probing)
        {
            ASSERT_TRUE(WaitUntil([&] { return ConnectAttempts() > attempts; }));
        }

        EXPECT_EQ(NB_cancel(&discovery.Ticket()), NEXILO_RESULT_OK);
        EXPECT_EQ(NB_block(&discovery.Ticket()), NEXILO_RESULT_OK);

        EXPECT_LT(ConnectAttempts() - attempts, NexiloNet::MAX_DISCOVERY_ADDRESSES);
        EXPECT_LT(discovery.Poll(), 100.0f);
        EXPECT_EQ(discovery.list, nullptr);
    }
}
