// calvex-sim against clients that misbehave: wrong-typed and broken
// requests, requests of very many members, many short connections, idle and
// slow clients, announced frames that never come, more connections than a
// server takes, and more than the simulator has descriptors for. It answers
// or closes, and serves on; answers that a slow server holds back wait side
// by side in its one loop and hold up neither other clients nor the stop.
#include "HostileClient.h"
#include "SimProcess.h"
#include "Wire.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using Json = nlohmann::ordered_json;

namespace
{

const char* const PASSWORD = "hostile-password-7";

// The library's result codes as the simulator answers them.
constexpr int OK = 0;
constexpr int INVALID_ARGUMENT = -1;
constexpr int PROTOCOL_ERROR = -11;

// A server's connections at once unless its data file says otherwise.
constexpr int DEFAULT_MAX_CONNECTIONS = 64;

Json Server(Json limits = Json::object(), Json faults = Json::object())
{
    return {{"address", "set by SimProcess"},
            {"name", "Hostile Calvex"},
            {"login", {{"password", PASSWORD}}},
            {"printers", Json::array({{{"name", "Office"}}})},
            {"presets", Json::array({{{"name", "Proof"}}})},
            {"limits", std::move(limits)},
            {"faults", std::move(faults)}};
}

// A login request as text with the JSON text value in place of field's
// right value, so that numbers reach the simulator exactly as written.
std::string LoginWith(const std::string& field, const std::string& value)
{
    const std::pair<std::string, std::string> fields[] = {
        {"user", R"("admin")"},
        {"client", R"("JDF_client")"},
        {"password", std::string("\"") + PASSWORD + "\""},
        {"version", "1"},
        {"hidden", "false"},
    };
    std::string text = R"({"op":"login")";
    for (const auto& [name, right] : fields)
        text += ",\"" + name + "\":" + (name == field ? value : right);
    return text + "}";
}

// The simulator, started with AddressSanitizer's quarantine kept small where
// the build uses it: by default the sanitizer sets up to 256 MB of freed
// blocks aside before reusing them, which would read as growth. Builds
// without the sanitizer ignore the setting.
std::unique_ptr<SimProcess> StartWithSmallQuarantine(const Json& servers)
{
    const char* const inherited = std::getenv("ASAN_OPTIONS");
    const std::string previous = inherited != nullptr ? inherited : "";
    const std::string small = "quarantine_size_mb=1";
    setenv("ASAN_OPTIONS", (previous.empty() ? small : previous + ":" + small).c_str(), 1);
    auto sim = std::make_unique<SimProcess>(servers);
    if (inherited != nullptr)
        setenv("ASAN_OPTIONS", previous.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    return sim;
}

bool Alive(SimProcess& sim)
{
    return sim.Pid() > 0 && kill(sim.Pid(), 0) == 0;
}

// A request of as many members as a frame holds, {"00000":0,"00001":0,...}.
// Read into an order-keeping object it took the simulator's one thread about
// twenty seconds.
std::string ManyMembers()
{
    std::string text = "{";
    char member[16];
    for (int i = 0; text.size() + sizeof member < Wire::MAX_FRAME; ++i)
    {
        std::snprintf(member, sizeof member, "\"%05x\":0,", i);
        text += member;
    }
    text.back() = '}';
    return text;
}

// Logs in on each of addresses in turn, waiting waitMs for each answer,
// until client's own answer has arrived; that answer, or nothing as soon as a
// login goes unanswered or after a generous number of logins.
std::optional<Json> ReplyWhileOthersLogIn(HostileClient& client,
                                          const std::vector<std::string>& addresses, int waitMs)
{
    constexpr int MAX_LOGINS = 1000;
    for (int login = 0; login < MAX_LOGINS; ++login)
    {
        if (const auto reply = client.Reply(0))
            return reply;
        HostileClient other(addresses[login % addresses.size()]);
        other.SendFrame(LoginRequest(PASSWORD));
        if (other.Reply(waitMs).value_or(Json::object()).value("status", -99) != OK)
            return std::nullopt;
    }
    return std::nullopt;
}

// How many more descriptors process pid may open under limit: the free
// numbers below it. Descriptors inherited above it do not count.
rlim_t FreeDescriptors(pid_t pid, rlim_t limit)
{
    rlim_t free = limit;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        if (std::stoul(entry.path().filename().string()) < limit)
            --free;
    return free;
}

// Waits, within the simulator's generous limit, until process pid may open
// no more descriptors under limit.
bool WaitUntilOutOfDescriptors(pid_t pid, rlim_t limit)
{
    const auto deadline = std::chrono::steady_clock::now() + SimProcess::WAIT_LIMIT;
    while (FreeDescriptors(pid, limit) > 0)
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace

TEST(CalvexSimHostileTest, WrongTypedRequestsGetAnErrorAndTheConnectionCloses)
{
    SimProcess sim(Json::array({Server()}));
    ASSERT_TRUE(sim.Ready());
    struct Case
    {
        std::string request;
        bool afterLogin;
        int status;
    };
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const Case cases[] = {
        {R"({"op":7})", false, PROTOCOL_ERROR},
        {R"({"op":null})", false, PROTOCOL_ERROR},
        {R"({"op":["login"]})", false, PROTOCOL_ERROR},
        {R"({"op":{"name":"login"}})", false, PROTOCOL_ERROR},
        {R"({"op":true})", false, PROTOCOL_ERROR},
        {LoginWith("user", "7"), false, PROTOCOL_ERROR},
        {LoginWith("user", "null"), false, PROTOCOL_ERROR},
        {LoginWith("user", R"(["admin"])"), false, PROTOCOL_ERROR},
        {LoginWith("client", "{}"), false, PROTOCOL_ERROR},
        {LoginWith("client", "false"), false, PROTOCOL_ERROR},
        {LoginWith("password", "42"), false, PROTOCOL_ERROR},
        {LoginWith("password", "null"), false, PROTOCOL_ERROR},
        {LoginWith("version", R"("1")"), false, PROTOCOL_ERROR},
        {LoginWith("version", "1.5"), false, PROTOCOL_ERROR},
        {LoginWith("version", "null"), false, PROTOCOL_ERROR},
        {LoginWith("version", "[1]"), false, PROTOCOL_ERROR},
        {LoginWith("version", "true"), false, PROTOCOL_ERROR},
        {LoginWith("version", "123456789012345678901234567890"), false, PROTOCOL_ERROR},
        {LoginWith("version", "1e400"), false, PROTOCOL_ERROR},
        {LoginWith("version", "4294967297"), false, INVALID_ARGUMENT},
        {LoginWith("version", "18446744073709551615"), false, INVALID_ARGUMENT},
        {LoginWith("version", "-9223372036854775808"), false, INVALID_ARGUMENT},
        {LoginWith("hidden", R"("yes")"), false, PROTOCOL_ERROR},
        {R"({"op":"printers","hidden":"true"})", true, PROTOCOL_ERROR},
        {R"({"op":"printers","hidden":1})", true, PROTOCOL_ERROR},
        {R"({"op":"printers","hidden":null})", true, PROTOCOL_ERROR},
        {R"({"op":"resources","container":7})", true, PROTOCOL_ERROR},
        {R"({"op":"resources","container":null})", true, PROTOCOL_ERROR},
        {R"({"op":"resources","container":["preset"]})", true, PROTOCOL_ERROR},
        {R"({"op":["ready"]})", true, PROTOCOL_ERROR},
        {R"([{"op":"login"}])", false, PROTOCOL_ERROR},
        {"[]", false, PROTOCOL_ERROR},
        {"null", false, PROTOCOL_ERROR},
        {R"("login")", false, PROTOCOL_ERROR},
        {"1e400", false, PROTOCOL_ERROR},
        {"true", false, PROTOCOL_ERROR},
        {"", false, PROTOCOL_ERROR},
        {R"({"op":)", false, PROTOCOL_ERROR},
        {"{\"op\":\"\xff\xfe\"}", false, PROTOCOL_ERROR},
        {deep, false, PROTOCOL_ERROR},
        {deep, true, PROTOCOL_ERROR},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.request.substr(0, 80));
        HostileClient client(sim.Address(0));
        if (c.afterLogin)
        {
            ASSERT_TRUE(client.SendFrame(LoginRequest(PASSWORD)));
            ASSERT_EQ(client.Reply().value_or(Json()).value("status", -99), OK);
        }

        ASSERT_TRUE(client.SendFrame(c.request));

        const auto reply = client.Reply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->value("status", -99), c.status);
        EXPECT_EQ(client.UntilClosed(), "");
        ASSERT_TRUE(Alive(sim));
    }
    EXPECT_EQ(LoginStatus(sim.Address(0), PASSWORD), OK);
    EXPECT_TRUE(sim.WaitForLine(sim.Address(0) + " #1 ? -> -11"));
}

TEST(CalvexSimHostileTest, BrokenFramesEndOnlyTheirOwnConnection)
{
    SimProcess sim(Json::array({Server()}));
    ASSERT_TRUE(sim.Ready());
    struct Case
    {
        std::string bytes;
        // Whether the simulator ends the connection, or waits for the rest
        // until the client goes away.
        bool closedBySimulator;
    };
    const Case cases[] = {
        {Wire::FrameHeader(Wire::MAX_FRAME + 1), true},
        {Wire::FrameHeader(0xFFFFFFFFu) + "{\"op\":\"login\"}", true},
        {Wire::FrameHeader(1), false},
        {std::string(2, '\0'), false},
        {Wire::FrameHeader(100) + "{\"op\":\"log", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.bytes.substr(0, 20)));
        HostileClient client(sim.Address(0));

        ASSERT_TRUE(client.Send(c.bytes));

        if (c.closedBySimulator)
            EXPECT_EQ(client.UntilClosed(), "");
        else
            EXPECT_FALSE(client.Reply(200));
    }
    EXPECT_EQ(LoginStatus(sim.Address(0), PASSWORD), OK);
}

TEST(CalvexSimHostileTest, ManyShortConnectionsLeaveThreadsAndMemoryFlat)
{
    constexpr int WARM_UP = 1000;
    constexpr int CONNECTIONS = 50000;
    // Under 100 bytes a connection; a thread of its own for each left about
    // 8 KiB behind.
    constexpr long GROWTH_LIMIT_KIB = 4 * 1024;
    const std::unique_ptr<SimProcess> started = StartWithSmallQuarantine(Json::array({Server()}));
    SimProcess& sim = *started;
    ASSERT_TRUE(sim.Ready());
    const auto identityRound = [&](int count) {
        for (int i = 0; i < count; ++i)
        {
            HostileClient client(sim.Address(0));
            client.SendFrame(R"({"op":"identity"})");
            const auto reply = client.Reply();
            if (!reply || reply->value("status", -99) != OK || client.UntilClosed() != "")
                return i;
        }
        return count;
    };
    ASSERT_EQ(identityRound(WARM_UP), WARM_UP);
    const ProcessUsage before = Usage(sim.Pid());

    ASSERT_EQ(identityRound(CONNECTIONS - WARM_UP), CONNECTIONS - WARM_UP);

    const ProcessUsage after = Usage(sim.Pid());
    EXPECT_EQ(after.threads, before.threads);
    EXPECT_LT(after.rssKiB - before.rssKiB, GROWTH_LIMIT_KIB)
        << "RSS " << before.rssKiB << " KiB before, " << after.rssKiB << " KiB after";
    EXPECT_EQ(LoginStatus(sim.Address(0), PASSWORD), OK);
}

TEST(CalvexSimHostileTest, IdleAndSlowClientsAreClosedAfterTheIdleTimeout)
{
    // Pauses of a third of the timeout leave room for a busy machine.
    constexpr int IDLE_MS = 3000;
    SimProcess sim(Json::array({Server({{"idleTimeoutMs", IDLE_MS}})}));
    ASSERT_TRUE(sim.Ready());
    HostileClient silent(sim.Address(0));
    HostileClient halfHeader(sim.Address(0));
    ASSERT_TRUE(halfHeader.Send(std::string(2, '\0')));
    HostileClient loggedIn(sim.Address(0));
    ASSERT_TRUE(loggedIn.SendFrame(LoginRequest(PASSWORD)));
    ASSERT_EQ(loggedIn.Reply().value_or(Json()).value("status", -99), OK);

    // One byte every 100 ms would take over ten seconds for the whole login.
    HostileClient slow(sim.Address(0));
    const std::string request = LoginRequest(PASSWORD);
    const std::string login = Wire::FrameHeader(static_cast<uint32_t>(request.size())) + request;
    std::size_t sent = 0;
    bool closed = false;
    while (!closed && sent < login.size())
    {
        closed = !slow.Send(login.substr(sent++, 1)) || slow.UntilClosed(100).has_value();
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(sent, login.size());

    EXPECT_EQ(silent.UntilClosed(), "");
    EXPECT_EQ(halfHeader.UntilClosed(), "");
    EXPECT_EQ(loggedIn.UntilClosed(), "");
}

TEST(CalvexSimHostileTest, TheIdleTimeoutStartsAgainWithEachRequest)
{
    // Pauses of a third of the timeout leave room for a busy machine.
    constexpr int IDLE_MS = 3000;
    SimProcess sim(Json::array({Server({{"idleTimeoutMs", IDLE_MS}})}));
    ASSERT_TRUE(sim.Ready());
    HostileClient client(sim.Address(0));
    ASSERT_TRUE(client.SendFrame(LoginRequest(PASSWORD)));
    ASSERT_EQ(client.Reply().value_or(Json()).value("status", -99), OK);

    // Together longer than the idle timeout, each pause shorter.
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        std::this_thread::sleep_for(std::chrono::milliseconds(IDLE_MS / 3));
        ASSERT_TRUE(client.SendFrame(R"({"op":"ready"})"));
        EXPECT_EQ(client.Reply().value_or(Json()).value("status", -99), OK);
    }
}

TEST(CalvexSimHostileTest, AnnouncedLargeFramesCostOnlyTheBytesThatArrive)
{
    constexpr int CLIENTS = 200;
    // 50 KiB a client; each announcement used to cost the whole megabyte.
    constexpr long GROWTH_LIMIT_KIB = 10 * 1024;
    SimProcess sim(Json::array({Server({{"maxConnections", CLIENTS + 10}})}));
    ASSERT_TRUE(sim.Ready());
    ASSERT_EQ(LoginStatus(sim.Address(0), PASSWORD), OK);
    const ProcessUsage before = Usage(sim.Pid());
    std::vector<std::unique_ptr<HostileClient>> clients;
    for (int i = 0; i < CLIENTS; ++i)
    {
        clients.push_back(std::make_unique<HostileClient>(sim.Address(0)));
        ASSERT_TRUE(clients.back()->Send(Wire::FrameHeader(Wire::MAX_FRAME) + "{\"op\""));
    }

    // Answered after the announcements have been read.
    ASSERT_EQ(LoginStatus(sim.Address(0), PASSWORD), OK);

    const ProcessUsage after = Usage(sim.Pid());
    EXPECT_LT(after.rssKiB - before.rssKiB, GROWTH_LIMIT_KIB)
        << "RSS " << before.rssKiB << " KiB before, " << after.rssKiB << " KiB after";
    Json padded = Json::parse(LoginRequest(PASSWORD));
    padded["padding"] = "";
    padded["padding"] = std::string(Wire::MAX_FRAME - padded.dump().size(), 'x');
    ASSERT_EQ(padded.dump().size(), Wire::MAX_FRAME);
    HostileClient whole(sim.Address(0));
    ASSERT_TRUE(whole.SendFrame(padded.dump()));
    EXPECT_EQ(whole.Reply().value_or(Json()).value("status", -99), OK);
}

TEST(CalvexSimHostileTest, AFullServerTakesANewConnectionInPlaceOfItsLongestIdleOne)
{
    struct Case
    {
        Json limits;
        int cap;
    };
    const Case cases[] = {
        {{{"maxConnections", 3}}, 3},
        {Json::object(), DEFAULT_MAX_CONNECTIONS},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cap);
        SimProcess sim(Json::array({Server(c.limits)}));
        ASSERT_TRUE(sim.Ready());
        std::vector<std::unique_ptr<HostileClient>> idle;
        for (int i = 0; i < c.cap; ++i)
            idle.push_back(std::make_unique<HostileClient>(sim.Address(0)));
        // The last one's answer shows that every one has been taken; the
        // first one's leaves the second as the one idle longest.
        for (const auto& client : {idle.back().get(), idle.front().get()})
        {
            ASSERT_TRUE(client->SendFrame(LoginRequest(PASSWORD)));
            ASSERT_EQ(client->Reply().value_or(Json::object()).value("status", -99), OK);
        }

        EXPECT_EQ(LoginStatus(sim.Address(0), PASSWORD), OK);

        EXPECT_EQ(idle[1]->UntilClosed(), "");
        for (int i = 0; i < c.cap; ++i)
        {
            if (i == 1)
                continue;
            SCOPED_TRACE(i);
            ASSERT_TRUE(idle[i]->SendFrame(LoginRequest(PASSWORD)));
            EXPECT_EQ(idle[i]->Reply().value_or(Json::object()).value("status", -99), OK);
        }
    }
}

TEST(CalvexSimHostileTest, ConnectionsOverTheCapAreClosedWhileNoneIsIdle)
{
    constexpr int CAP = 3;
    // Long enough for the test to connect once more before any answer.
    constexpr int DELAY_MS = 5000;
    SimProcess sim(
        Json::array({Server({{"maxConnections", CAP}}, {{"delayMs", DELAY_MS}}), Server()}));
    ASSERT_TRUE(sim.Ready());
    std::vector<std::unique_ptr<HostileClient>> waiting;
    for (int i = 0; i < CAP; ++i)
    {
        waiting.push_back(std::make_unique<HostileClient>(sim.Address(0)));
        ASSERT_TRUE(waiting.back()->SendFrame(LoginRequest(PASSWORD)));
    }
    // Answered only after the requests above have been read: they were sent
    // before this connection was made, and the simulator takes and reads
    // connections in the order they come.
    ASSERT_EQ(LoginStatus(sim.Address(1), PASSWORD), OK);

    HostileClient refused(sim.Address(0));

    EXPECT_EQ(refused.UntilClosed(), "");
    for (const auto& client : waiting)
        EXPECT_EQ(client->Reply(DELAY_MS + HostileClient::LIMIT_MS)
                      .value_or(Json::object())
                      .value("status", -99),
                  OK);
}

TEST(CalvexSimHostileTest, ARequestOfVeryManyMembersHoldsUpNoOtherClient)
{
    SimProcess sim(Json::array({Server(), Server()}));
    ASSERT_TRUE(sim.Ready());
    HostileClient many(sim.Address(0));

    ASSERT_TRUE(many.SendFrame(ManyMembers()));

    const auto reply =
        ReplyWhileOthersLogIn(many, {sim.Address(1), sim.Address(0)}, HostileClient::LIMIT_MS);
    ASSERT_TRUE(reply) << "a login went unanswered while the request was read, or it never was";
    EXPECT_EQ(reply->value("status", -99), PROTOCOL_ERROR);
    EXPECT_EQ(many.UntilClosed(), "");
    EXPECT_TRUE(sim.WaitForLine(sim.Address(0) + " #1 ? -> -11"));
}

TEST(CalvexSimHostileTest, ARequestOfVeryManyMembersDoesNotHoldUpTheStop)
{
    SimProcess sim(Json::array({Server(), Server()}));
    ASSERT_TRUE(sim.Ready());
    HostileClient many(sim.Address(0));
    ASSERT_TRUE(many.SendFrame(ManyMembers()));
    // Until the request is answered, or holds the simulator up, so that the
    // signal comes while the simulator is at it or after.
    ReplyWhileOthersLogIn(many, {sim.Address(1)}, 1000);

    ASSERT_EQ(kill(sim.Pid(), SIGTERM), 0);

    EXPECT_TRUE(sim.WaitForLine("calvex-sim: stopped",
                                std::chrono::milliseconds(HostileClient::LIMIT_MS)));
    const int status = sim.Stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Out of descriptors with no idle connection to close (every one waits for
// its delayed answer), the simulator rests instead of spinning, keeps a new
// connection to another server waiting instead of closing it, and serves it
// once connections have ended.
TEST(CalvexSimHostileTest, OutOfDescriptorsItRestsAndServesAgainAfterwards)
{
    constexpr rlim_t FILE_LIMIT = 32;
    constexpr int CLIENTS = 36;
    // Longer than the checks below take, so that no answer frees a descriptor.
    constexpr int DELAY_MS = 5000;
    // A simulator that tries accept() again at once spins at a whole core.
    constexpr long CPU_LIMIT_MS = 200;
    SimProcess sim(
        Json::array({Server({{"maxConnections", 1000}}, {{"delayMs", DELAY_MS}}), Server()}), false,
        FILE_LIMIT);
    ASSERT_TRUE(sim.Ready());
    std::vector<std::unique_ptr<HostileClient>> busy;
    for (int i = 0; i < CLIENTS; ++i)
    {
        busy.push_back(std::make_unique<HostileClient>(sim.Address(0)));
        ASSERT_TRUE(busy.back()->Connected()) << i;
        ASSERT_TRUE(busy.back()->SendFrame(LoginRequest(PASSWORD))) << i;
    }
    ASSERT_TRUE(WaitUntilOutOfDescriptors(sim.Pid(), FILE_LIMIT)) << "no descriptor ran out";
    HostileClient waiting(sim.Address(1));
    ASSERT_TRUE(waiting.SendFrame(LoginRequest(PASSWORD)));
    ASSERT_FALSE(waiting.Reply(500)) << "served although no descriptor was free";
    ASSERT_FALSE(waiting.UntilClosed(0)) << "closed while it waited for a descriptor";

    const ProcessUsage before = Usage(sim.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const ProcessUsage after = Usage(sim.Pid());
    EXPECT_LT(after.cpuMs - before.cpuMs, CPU_LIMIT_MS);

    busy.clear();
    EXPECT_EQ(waiting.Reply(DELAY_MS + HostileClient::LIMIT_MS)
                  .value_or(Json::object())
                  .value("status", -99),
              OK);
    EXPECT_EQ(LoginStatus(sim.Address(1), PASSWORD), OK);
}

// One client's idle connections to one server use up the process's
// descriptors: the oldest make room for the newer ones, and an honest client
// of another server is served in place of the connection idle longest, and
// of no other. The simulator said at its start that its servers'
// connections may not all fit.
TEST(CalvexSimHostileTest, OutOfDescriptorsTheLongestIdleConnectionMakesRoom)
{
    constexpr rlim_t FILE_LIMIT = 32;
    constexpr int IDLE = 40;
    constexpr int HONEST = 3;
    SimProcess sim(Json::array({Server(), Server()}), false, FILE_LIMIT);
    ASSERT_TRUE(sim.Ready());
    const std::vector<std::string> lines = sim.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "calvex-sim: the servers with their connections need 134 descriptors, "
                        "the limit is 32: idle connections are closed when descriptors run out"),
              lines.end());
    // Served while descriptors are free: the sanitizer build checks the
    // request parser's dynamic types on their first use through a pipe of
    // its own, which fails once the simulator holds every descriptor.
    ASSERT_EQ(LoginStatus(sim.Address(1), PASSWORD), OK);
    std::vector<std::unique_ptr<HostileClient>> idle;
    for (int i = 0; i < IDLE; ++i)
    {
        idle.push_back(std::make_unique<HostileClient>(sim.Address(0)));
        ASSERT_TRUE(idle.back()->Connected()) << i;
    }
    // The last one's answer shows that every one has been taken.
    HostileClient& newest = *idle.back();
    ASSERT_TRUE(newest.SendFrame(LoginRequest(PASSWORD)));
    ASSERT_EQ(newest.Reply().value_or(Json::object()).value("status", -99), OK);
    const auto longest = std::find_if(idle.begin(), idle.end(),
                                      [](const auto& client) { return !client->UntilClosed(0); });
    ASSERT_NE(longest, idle.begin()) << "no connection was closed: no descriptor ran out";
    ASSERT_LT(longest, idle.end() - 2);
    EXPECT_EQ(FreeDescriptors(sim.Pid(), FILE_LIMIT), 0u) << "a connection was closed for none";

    for (int round = 0; round < HONEST; ++round)
        EXPECT_EQ(LoginStatus(sim.Address(1), PASSWORD), OK) << round;

    EXPECT_EQ((*longest)->UntilClosed(), "");
    // Only as many were closed as the honest client needed at once.
    for (HostileClient* kept : {std::next(longest)->get(), &newest})
    {
        ASSERT_TRUE(kept->SendFrame(LoginRequest(PASSWORD)));
        EXPECT_EQ(kept->Reply().value_or(Json::object()).value("status", -99), OK);
    }
}

// A burst of requests beyond the descriptors: the connections left in the
// queue are served in turn as answered ones make room, instead of the ones
// just accepted being closed unheard to make room for the next.
TEST(CalvexSimHostileTest, OutOfDescriptorsABurstOfRequestsIsServedInTurn)
{
    constexpr rlim_t FILE_LIMIT = 32;
    constexpr int CLIENTS = 36;
    constexpr int DELAY_MS = 1000;
    SimProcess sim(Json::array({Server({{"maxConnections", 1000}}, {{"delayMs", DELAY_MS}})}),
                   false, FILE_LIMIT);
    ASSERT_TRUE(sim.Ready());
    // Stopped, the simulator finds the whole burst, requests and all, when it
    // goes on. No assertion may end the test while it is stopped, as a
    // stopped simulator would not end with it.
    ASSERT_EQ(kill(sim.Pid(), SIGSTOP), 0);
    std::vector<std::unique_ptr<HostileClient>> clients;
    for (int i = 0; i < CLIENTS; ++i)
    {
        clients.push_back(std::make_unique<HostileClient>(sim.Address(0)));
        EXPECT_TRUE(clients.back()->SendFrame(LoginRequest(PASSWORD))) << i;
    }
    ASSERT_EQ(kill(sim.Pid(), SIGCONT), 0);

    for (int i = 0; i < CLIENTS; ++i)
        EXPECT_EQ(clients[i]->Reply(2 * DELAY_MS + HostileClient::LIMIT_MS)
                      .value_or(Json::object())
                      .value("status", -99),
                  OK)
            << i;
}

// A low soft limit under a high hard one is raised at the start, so that
// every server's connections fit and nothing needs saying.
TEST(CalvexSimHostileTest, TheSoftDescriptorLimitIsRaisedToTheHardOne)
{
    constexpr int SERVERS = 20;
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max == RLIM_INFINITY || own.rlim_max < SERVERS * (DEFAULT_MAX_CONNECTIONS + 1) + 4)
        GTEST_SKIP() << "the hard limit " << own.rlim_max << " holds too few descriptors";
    // The simulator inherits the low soft limit of its starter.
    rlimit low = own;
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    SimProcess sim(Json(std::vector<Json>(SERVERS, Server())));
    setrlimit(RLIMIT_NOFILE, &own);
    ASSERT_TRUE(sim.Ready());

    std::ifstream limits("/proc/" + std::to_string(sim.Pid()) + "/limits");
    std::string line;
    while (std::getline(limits, line) && line.rfind("Max open files", 0) != 0)
    {
    }
    std::istringstream fields(line.substr(std::string("Max open files").size()));
    rlim_t soft = 0, hard = 0;
    fields >> soft >> hard;
    EXPECT_EQ(soft, own.rlim_max) << line;
    EXPECT_EQ(hard, own.rlim_max) << line;
    for (const std::string& said : sim.Lines())
        EXPECT_EQ(said.find("descriptors"), std::string::npos) << said;
}

TEST(CalvexSimHostileTest, ADelayedAnswerHoldsUpNoOtherServer)
{
    SimProcess sim(Json::array({Server(Json::object(), {{"delayMs", 20000}}), Server()}));
    ASSERT_TRUE(sim.Ready());
    HostileClient slow(sim.Address(0));
    ASSERT_TRUE(slow.SendFrame(LoginRequest(PASSWORD)));

    EXPECT_EQ(LoginStatus(sim.Address(1), PASSWORD), OK);

    EXPECT_FALSE(slow.Reply(0));
}

TEST(CalvexSimHostileTest, DelayedAnswersOfOneServerAreHeldSideBySide)
{
    // Long beside the time the test needs between its steps, so that the
    // answers are surely pending while it checks them.
    constexpr int DELAY_MS = 4000;
    SimProcess sim(Json::array({Server(Json::object(), {{"delayMs", DELAY_MS}}), Server()}));
    ASSERT_TRUE(sim.Ready());
    HostileClient first(sim.Address(0));
    HostileClient second(sim.Address(0));
    ASSERT_TRUE(first.SendFrame(LoginRequest(PASSWORD)));
    ASSERT_TRUE(second.SendFrame(LoginRequest(PASSWORD)));

    // The fast server answers while both slow answers are still pending.
    EXPECT_EQ(LoginStatus(sim.Address(1), PASSWORD), OK);
    EXPECT_FALSE(first.Reply(0));
    EXPECT_FALSE(second.Reply(0));

    // Both were held at once: the second is due right after the first, where
    // answers held one after the other would leave a whole delay between them.
    EXPECT_EQ(first.Reply(DELAY_MS + HostileClient::LIMIT_MS).value_or(Json::object()).value("status", -99),
              OK);
    EXPECT_EQ(second.Reply(DELAY_MS / 2).value_or(Json::object()).value("status", -99), OK);
}

TEST(CalvexSimHostileTest, ADelayedAnswerDoesNotHoldUpTheStop)
{
    constexpr int DELAY_MS = 60000;
    SimProcess sim(Json::array({Server(Json::object(), {{"delayMs", DELAY_MS}}), Server()}));
    ASSERT_TRUE(sim.Ready());
    HostileClient slow(sim.Address(0));
    ASSERT_TRUE(slow.SendFrame(LoginRequest(PASSWORD)));
    // Read in the order of the connections: the slow request is held now.
    ASSERT_EQ(LoginStatus(sim.Address(1), PASSWORD), OK);

    ASSERT_EQ(kill(sim.Pid(), SIGTERM), 0);

    EXPECT_TRUE(sim.WaitForLine("calvex-sim: stopped", std::chrono::milliseconds(HostileClient::LIMIT_MS)));
    EXPECT_EQ(slow.UntilClosed(), "");
    const int status = sim.Stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
