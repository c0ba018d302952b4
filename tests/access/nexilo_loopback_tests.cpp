// Nexilo and the stand-in library against calvex-sim over TCP on loopback:
// listings, refused logins and addresses, dropped, broken and slow replies.
#include "AccessTestSupport.h"
#include "NetAccess.h"
#include "NexiloNetStats.h"
#include "SimProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>

using Json = nlohmann::ordered_json;
using Names = std::vector<std::wstring>;

namespace
{

const char* const PASSWORD = "loopback-password-42";

Json Server(Json printers, Json presets = Json::array(), Json faults = Json::object())
{
    return {{"address", "set by SimProcess"},
            {"name", "Test Calvex"},
            {"login", {{"user", "admin"}, {"client", "JDF_client"}, {"password", PASSWORD}}},
            {"features", {{"UTF8_VERSION", "2"}}},
            {"printers", std::move(printers)},
            {"presets", std::move(presets)},
            {"faults", std::move(faults)}};
}

// An ASCII address as the wide server text of the main dialog.
std::wstring Wide(const std::string& address)
{
    return std::wstring(address.begin(), address.end());
}

Json Printer(const std::string& name, bool hidden = false)
{
    return {{"name", name}, {"hidden", hidden}, {"attributes", {{"printer-state", "idle"}}}};
}

Json Preset(const std::string& name, const std::string& isPublic)
{
    return {{"name", name}, {"attributes", {{"is public?", isPublic}, {"copies", "1"}}}};
}

Json Printers()
{
    return Json::array({Printer("Office"), Printer("Office Hold"), Printer("Service", true),
                        Printer("Caf\xC3\xA9 Flyer")});
}

class LoopbackTest : public testing::Test
{
protected:
    void SetUp() override
    {
        unsetenv("NEXILO_ALLOW_REMOTE_HOSTS");
        LoadConfiguration(std::string(PASSWORD));
        NexiloTestAccess::Reset();
        m_log.emplace();
    }

    void TearDown() override
    {
        m_nexilo.Disconnect();
        m_log.reset();
    }

    Nexilo m_nexilo;
    std::optional<LogCapture> m_log;
};

} // namespace

TEST_F(LoopbackTest, DemoServersListTheirNamesThroughNexilo)
{
    SimProcess sim(DemoServers());
    ASSERT_TRUE(sim.Ready());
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
    EXPECT_TRUE(m_nexilo.GetCalvexUTF8Capable());
    const std::string first = sim.Address(0) + " #";
    ASSERT_TRUE(sim.WaitForLine(first + "5 logout -> 0"));
    std::vector<std::string> firstLines;
    for (const std::string& line : sim.Lines())
        if (line.rfind(first, 0) == 0)
            firstLines.push_back(line);
    EXPECT_EQ(firstLines, (std::vector<std::string>{first + "1 login -> 0", first + "2 printers -> 0",
                                                    first + "3 resources -> 0",
                                                    first + "4 ready -> 0",
                                                    first + "5 logout -> 0"}));
}

TEST_F(LoopbackTest, WrongCredentialsOrARefusingServerAreDenied)
{
    SimProcess sim(Json::array({Server(Printers()), Server(Printers(), Json::array(),
                                                           {{"refuseLogin", true}})}));
    ASSERT_TRUE(sim.Ready());
    struct Case
    {
        std::size_t server;
        const char* user;
        const char* client;
        const char* password;
    };
    const Case cases[] = {
        {0, "admin", "JDF_client", "7d3a95c0e1b84f26a9c05d17e4b2f83c"},
        {0, "admin", "JDF_client", ""},
        {0, "root", "JDF_client", PASSWORD},
        {0, "admin", "other_client", PASSWORD},
        {1, "admin", "JDF_client", PASSWORD},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.server << " " << c.user << " " << c.client << " "
                                        << c.password);
        NexiloHandle handle = nullptr;
        EXPECT_EQ(Login(sim.Address(c.server), c.user, c.client, c.password, handle),
                  NEXILO_RESULT_ACCESS_DENIED);
        EXPECT_EQ(handle, nullptr);
    }
    NexiloHandle handle = nullptr;
    ASSERT_EQ(Login(sim.Address(0), "admin", "JDF_client", PASSWORD, handle), NEXILO_RESULT_OK);
    EXPECT_EQ(INIT_disconnect(handle, nullptr), NEXILO_RESULT_OK);
}

TEST_F(LoopbackTest, WrongConfiguredPasswordFailsTheListing)
{
    SimProcess sim(Json::array({Server(Printers())}));
    ASSERT_TRUE(sim.Ready());
    LoadConfiguration(std::string("not-the-password"));
    m_log.emplace();
    Names names;

    EXPECT_FALSE(m_nexilo.GetVirtualPrinterNames(
        names, Wide(sim.Address(0))));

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

    const int32_t code = ZELM_connect3(SilentAddress().c_str(), "admin", "JDF_client", PASSWORD,
                                       0, 600000, -1, -1, NEXILO_PROTOCOL_VERSION, 0, &handle,
                                       nullptr);

    EXPECT_EQ(code, NEXILO_RESULT_CONNECTION_FAILED);
    EXPECT_EQ(handle, nullptr);
    const NexiloNet::Stats after = NexiloNet::GetStats();
    EXPECT_EQ(after.connectAttempts, before.connectAttempts + 1);
    EXPECT_EQ(after.lastConnectError, ECONNREFUSED);
}

TEST_F(LoopbackTest, OtherAddressesAreRefusedBeforeAnyConnect)
{
    const char* const addresses[] = {"192.0.2.1", "198.51.100.7", "2001:db8::1",
                                     "::ffff:192.0.2.1", "0.0.0.0"};
    const NexiloNet::Stats before = NexiloNet::GetStats();
    for (const char* address : addresses)
    {
        NexiloHandle handle = nullptr;
        EXPECT_EQ(Login(address, "admin", "JDF_client", PASSWORD, handle),
                  NEXILO_RESULT_CONNECTION_FAILED)
            << address;
        EXPECT_EQ(handle, nullptr);
    }
    Names names;
    EXPECT_FALSE(m_nexilo.GetVirtualPrinterNames(names, L"192.0.2.1"));

    EXPECT_EQ(NexiloNet::GetStats().connectAttempts, before.connectAttempts);
}

TEST_F(LoopbackTest, HostNameLocalhostIsResolved)
{
    Json server = Server(Printers());
    server["address"] = "127.0.0.1";
    SimProcess sim(Json::array({server}), true);
    if (!sim.Ready())
        GTEST_SKIP() << "calvex-sim cannot listen on 127.0.0.1 here";
    NexiloHandle handle = nullptr;

    ASSERT_EQ(Login("localhost", "admin", "JDF_client", PASSWORD, handle), NEXILO_RESULT_OK);

    EXPECT_EQ(INIT_disconnect(handle, nullptr), NEXILO_RESULT_OK);
}

TEST_F(LoopbackTest, ServerDroppingTheConnectionFailsTheListingInProgress)
{
    struct Case
    {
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

        EXPECT_TRUE(m_nexilo.GetVirtualPrinterNames(
            printers, Wide(sim.Address(0))));
        EXPECT_EQ(m_nexilo.GetPresetNames(presets), c.presetsListed);

        EXPECT_EQ(printers, c.printers);
        EXPECT_TRUE(presets.empty());
        EXPECT_FALSE(m_nexilo.IsConnectionValid());
        m_nexilo.Disconnect();
    }
}

TEST_F(LoopbackTest, BrokenRepliesGiveCodesAndHandNothingOut)
{
    struct Case
    {
        const char* kind;
        int32_t code;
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
        SimProcess sim(Json::array({Server(
            Printers(), Json::array(), {{"malformedRequest", 2}, {"malformedKind", c.kind}})}));
        ASSERT_TRUE(sim.Ready());
        NexiloHandle handle = nullptr;
        ASSERT_EQ(Login(sim.Address(0), "admin", "JDF_client", PASSWORD, handle), NEXILO_RESULT_OK);
        int32_t code = NEXILO_RESULT_OK;

        EXPECT_TRUE(ListPrinters(handle, true, code).empty());

        EXPECT_EQ(code, c.code);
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

    EXPECT_EQ(Login(sim.Address(0), "admin", "JDF_client", PASSWORD, handle, 100),
              NEXILO_RESULT_TIMEOUT);

    EXPECT_EQ(handle, nullptr);
}

TEST_F(LoopbackTest, HiddenPrintersAreListedOnlyWhenEnabled)
{
    SimProcess sim(Json::array({Server(Printers())}));
    ASSERT_TRUE(sim.Ready());
    NexiloHandle handle = nullptr;
    ASSERT_EQ(Login(sim.Address(0), "admin", "JDF_client", PASSWORD, handle), NEXILO_RESULT_OK);
    int32_t code = -1;

    EXPECT_EQ(ListPrinters(handle, false, code),
              (std::vector<std::string>{"Office", "Office Hold", "Caf\xC3\xA9 Flyer"}));
    EXPECT_EQ(ListPrinters(handle, true, code),
              (std::vector<std::string>{"Office", "Office Hold", "Service", "Caf\xC3\xA9 Flyer"}));

    EXPECT_EQ(ZELM_nexiloShutdown(handle, nullptr), NEXILO_RESULT_OK);
    EXPECT_EQ(INIT_serverIsReady(handle, nullptr), NEXILO_RESULT_CONNECTION_FAILED);
    EXPECT_EQ(INIT_disconnect(handle, nullptr), NEXILO_RESULT_OK);
    EXPECT_EQ(INIT_handleIsValid(handle, nullptr), NEXILO_RESULT_INVALID_HANDLE);
}

TEST(CalvexSimTest, StopsCleanlyOnInterruptAndTerminateWithAConnectionOpen)
{
    for (const int signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(signal);
        SimProcess sim(Json::array({Server(Printers(), Json::array(), {{"delayMs", 60000}})}));
        ASSERT_TRUE(sim.Ready());
        NexiloHandle handle = nullptr;
        EXPECT_EQ(Login(sim.Address(0), "admin", "JDF_client", PASSWORD, handle, 200),
                  NEXILO_RESULT_TIMEOUT);

        const int status = sim.Stop(signal);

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
    EXPECT_TRUE(WIFEXITED(sim.ExitStatus()) && WEXITSTATUS(sim.ExitStatus()) == 2);
    EXPECT_TRUE(sim.Lines().empty());
}
