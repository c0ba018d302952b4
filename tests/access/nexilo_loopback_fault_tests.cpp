// Nexilo and the stand-in library against a calvex-sim of each test's own
// making on loopback: the demo data, a server that refuses every login,
// localhost, dropped, broken and slow replies, and the simulator's own
// stops. The checks against the servers of loopback-servers.json are in
// nexilo_loopback_tests.cpp, which the Windows build runs too.
#include "LoopbackTest.h"
#include "NetAccess.h"
#include "SimProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

using Json = nlohmann::ordered_json;
using Names = std::vector<std::wstring>;

namespace
{

// Builds one calvex-sim server description whose login is the one every Login call in these tests
// uses, so only the faults object decides how a server misbehaves; the empty default gives a
// server that answers normally.
Json Server(Json printers, Json presets = Json::array(), Json faults = Json::object())
{
    // The address is left to SimProcess; the two tests that need a fixed one overwrite it.
    // UTF8_VERSION 2 is the lowest value the session tests show as UTF-8 capable.
    return {{"address", "set by SimProcess"},
            {"name", "Test Calvex"},
            {"login",
             {{"user", "admin"}, {"client", "JDF_client"}, {"password", LOOPBACK_PASSWORD}}},
            {"features", {{"UTF8_VERSION", "2"}}},
            {"printers", std::move(printers)},
            {"presets", std::move(presets)},
            {"faults", std::move(faults)}};
}

Json Printer(const std::string& name, bool hidden = false)
{
    return {{"name", name}, {"hidden", hidden}, {"attributes", {{"printer-state", "idle"}}}};
}

Json Preset(const std::string& name, const std::string& isPublic)
{
    return {{"name", name}, {"attributes", {{"is public?", isPublic}, {"copies", "1"}}}};
}

// One printer of each kind Nexilo treats differently: kept, dropped by its name filter ("Office
// Hold"), hidden, and a name with the UTF-8 bytes of "é". Listed in full these give "Office",
// "Service", "Café Flyer".
Json Printers()
{
    return Json::array({Printer("Office"), Printer("Office Hold"), Printer("Service", true),
                        Printer("Caf\xC3\xA9 Flyer")});
}

} // namespace

TEST_F(LoopbackTest, DemoServersListTheirNamesThroughNexilo)
{
    SimProcess sim(DemoServers());
    ASSERT_TRUE(sim.Ready());
    // Nexilo takes the login password from the configuration when GetVirtualPrinterNames connects,
    // so it is loaded before the first listing.
    LoadConfiguration(std::string("7d3a95c0e1b84f26a9c05d17e4b2f83c"));
    struct Expected
    {
        Names printers;
        Names presets;
    };
    const Expected expected[] = {
        {{L"Office", L"Office Direct2", L"Proof", L"Main Office Hold", L"Service Calibration",
          L"Caf\u00E9 Flyer"},
         {L"Proof A3 Colour", L"Booklet Saddle Stitch", L"Caf\u00E9 Menu"}},
        {{L"Studio", L"Large Format"}, {}},
        {{L"Night", L"Night Run Print"}, {L"Newsletter"}},
    };
    // Each GetVirtualPrinterNames connects to its server and, per the session tests, shuts down
    // and disconnects the previous connection first; GetPresetNames and IsConnectionValid then run
    // on the new one.
    for (std::size_t server = 0; server < std::size(expected); ++server)
    {
        SCOPED_TRACE(sim.Address(server));
        Names printers, presets;

        ASSERT_TRUE(m_nexilo.GetVirtualPrinterNames(
            printers, Wide(sim.Address(server))));
        EXPECT_TRUE(m_nexilo.GetPresetNames(presets));

        EXPECT_EQ(printers, expected[server].printers);
        EXPECT_EQ(presets, expected[server].presets);
        EXPECT_TRUE(m_nexilo.IsConnectionValid());
    }
    // Asked after the loop, so of the connection still held, the third server's.
    EXPECT_TRUE(m_nexilo.GetCalvexUTF8Capable());
    const std::string first = sim.Address(0) + " #";
    // The first server's logout comes only when the second listing replaces its connection, and
    // the sim may write it later, so the test waits before reading Lines().
    ASSERT_TRUE(sim.WaitForLine(first + "5 logout -> 0"));
    std::vector<std::string> firstLines;
    // rfind at position 0 is a starts-with test, keeping only the first server's numbered lines.
    for (const std::string& line : sim.Lines())
        if (line.rfind(first, 0) == 0)
            firstLines.push_back(line);
    // One round in order: login and printers from GetVirtualPrinterNames, resources from
    // GetPresetNames, ready from IsConnectionValid, logout from the next round's connect.
    EXPECT_EQ(firstLines, (std::vector<std::string>{first + "1 login -> 0", first + "2 printers -> 0",
                                                    first + "3 resources -> 0",
                                                    first + "4 ready -> 0",
                                                    first + "5 logout -> 0"}));
}

TEST_F(LoopbackTest, ARefusingServerDeniesTheLoginThatOthersAccept)
{
    // The servers differ only in refuseLogin, so a different result comes from the refusal alone.
    SimProcess sim(Json::array({Server(Printers()), Server(Printers(), Json::array(),
                                                           {{"refuseLogin", true}})}));
    ASSERT_TRUE(sim.Ready());
    struct Case
    {
        std::size_t server;
        int32_t code;
    };
    for (const Case c : {Case{0, NEXILO_RESULT_OK}, Case{1, NEXILO_RESULT_ACCESS_DENIED}})
    {
        SCOPED_TRACE(c.server);
        NexiloHandle handle = nullptr;

        EXPECT_EQ(Login(sim.Address(c.server), "admin", "JDF_client", LOOPBACK_PASSWORD, handle),
                  c.code);

        EXPECT_EQ(handle != nullptr, c.code == NEXILO_RESULT_OK);
        if (handle != nullptr)
        {
            EXPECT_EQ(INIT_disconnect(handle, nullptr), NEXILO_RESULT_OK);
        }
    }
}

TEST_F(LoopbackTest, HostNameLocalhostIsResolved)
{
    Json server = Server(Printers());
    server["address"] = "127.0.0.1";
    SimProcess sim(Json::array({server}), true);
    if (!sim.Ready())
        GTEST_SKIP() << "calvex-sim cannot listen on 127.0.0.1 here";
    NexiloHandle handle = nullptr;

    ASSERT_EQ(Login("localhost", "admin", "JDF_client", LOOPBACK_PASSWORD, handle),
              NEXILO_RESULT_OK);

    EXPECT_EQ(INIT_disconnect(handle, nullptr), NEXILO_RESULT_OK);
}

TEST_F(LoopbackTest, ServerDroppingTheConnectionFailsTheListingInProgress)
{
    struct Case
    {
        // Requests the sim answers before dropping. With 1 only the login is answered and the
        // printer request fails, so nothing is listed; with 2 the printers come back and the
        // preset request fails.
        int dropAfter;
        Names printers;
        bool presetsListed;
    };
    const Case cases[] = {
        {1, {}, false},
        {2, {L"Office", L"Service", L"Caf\u00E9 Flyer"}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dropAfter);
        SimProcess sim(Json::array({Server(Printers(), Json::array({Preset("A", "yes")}),
                                           {{"dropAfterRequests", c.dropAfter}})}));
        ASSERT_TRUE(sim.Ready());
        m_log.emplace();
        Names printers, presets;

        // True even when the printer listing fails: the session tests show only a failed connect
        // makes GetVirtualPrinterNames false.
        EXPECT_TRUE(m_nexilo.GetVirtualPrinterNames(
            printers, Wide(sim.Address(0))));
        EXPECT_EQ(m_nexilo.GetPresetNames(presets), c.presetsListed);

        EXPECT_EQ(printers, c.printers);
        EXPECT_TRUE(presets.empty());
        EXPECT_FALSE(m_nexilo.IsConnectionValid());
        // Releases the handle before this case's sim is destroyed at the end of the iteration.
        m_nexilo.Disconnect();
    }
}

TEST_F(LoopbackTest, BrokenRepliesGiveCodesAndHandNothingOut)
{
    struct Case
    {
        const char* kind;
        int32_t code;
        // Only a reply of the wrong shape leaves the server ready; garbage, truncated and
        // oversized replies leave the connection failed.
        int32_t readyAfterwards;
    };
    const Case cases[] = {
        {"garbage", NEXILO_RESULT_PROTOCOL_ERROR, NEXILO_RESULT_CONNECTION_FAILED},
        {"truncated", NEXILO_RESULT_CONNECTION_FAILED, NEXILO_RESULT_CONNECTION_FAILED},
        {"oversized", NEXILO_RESULT_PROTOCOL_ERROR, NEXILO_RESULT_CONNECTION_FAILED},
        {"shape", NEXILO_RESULT_PROTOCOL_ERROR, NEXILO_RESULT_OK},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        // Request 2 is the first after the login, so the printer listing gets the broken reply.
        SimProcess sim(Json::array({Server(
            Printers(), Json::array(), {{"malformedRequest", 2}, {"malformedKind", c.kind}})}));
        ASSERT_TRUE(sim.Ready());
        NexiloHandle handle = nullptr;
        ASSERT_EQ(Login(sim.Address(0), "admin", "JDF_client", LOOPBACK_PASSWORD, handle),
                  NEXILO_RESULT_OK);
        int32_t code = NEXILO_RESULT_OK;

        EXPECT_TRUE(ListPrinters(handle, true, code).empty());

        // A truncated reply counts as a failed connection rather than a protocol error.
        EXPECT_EQ(code, c.code);
        // The handle stays valid even when its connection has failed, so disconnect still
        // succeeds.
        EXPECT_EQ(INIT_handleIsValid(handle, nullptr), NEXILO_RESULT_OK);
        EXPECT_EQ(INIT_serverIsReady(handle, nullptr), c.readyAfterwards);
        EXPECT_EQ(INIT_disconnect(handle, nullptr), NEXILO_RESULT_OK);
    }
}

TEST_F(LoopbackTest, ReplyBeyondTheTimeLimitFailsTheCall)
{
    SimProcess sim(Json::array({Server(Printers(), Json::array(), {{"delayMs", 5000}})}));
    ASSERT_TRUE(sim.Ready());
    NexiloHandle handle = nullptr;

    // The last argument is the call's time limit; the login must give up before the delayed reply
    // comes.
    EXPECT_EQ(Login(sim.Address(0), "admin", "JDF_client", LOOPBACK_PASSWORD, handle, 100),
              NEXILO_RESULT_TIMEOUT);

    EXPECT_EQ(handle, nullptr);
}

TEST(CalvexSimTest, StopsCleanlyOnInterruptAndTerminateWithAConnectionOpen)
{
    for (const int signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(signal);
        // The long delay keeps the sim inside a reply when it is signalled.
        SimProcess sim(Json::array({Server(Printers(), Json::array(), {{"delayMs", 60000}})}));
        ASSERT_TRUE(sim.Ready());
        NexiloHandle handle = nullptr;
        // The timed-out login leaves the sim with a connection open, the state the stop must cope
        // with.
        EXPECT_EQ(Login(sim.Address(0), "admin", "JDF_client", LOOPBACK_PASSWORD, handle, 200),
                  NEXILO_RESULT_TIMEOUT);

        const int status = sim.Stop(signal);

        // A clean stop is a normal exit with status 0, not death by the signal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(sim.Lines().back(), "calvex-sim: stopped");
    }
}

TEST(CalvexSimTest, RefusesToListenOnOtherThanLoopback)
{
    Json server = Server(Printers());
    server["address"] = "192.0.2.1";

    SimProcess sim(Json::array({server}), true);

    EXPECT_FALSE(sim.Ready());
    // The refusal is exit status 2 before the sim prints any line.
    EXPECT_TRUE(WIFEXITED(sim.ExitStatus()) && WEXITSTATUS(sim.ExitStatus()) == 2);
    EXPECT_TRUE(sim.Lines().empty());
}
