// The stand-in library against servers that misbehave on purpose and
// against a process short of descriptors: frames that never end, replies
// that come twice, NUL bytes in names, and scans that cannot open sockets.
// Every wait is bounded, so a library that hangs fails instead.
#include "HostilePeer.h"
#include "NetAccess.h"
#include "NexiloNetDiscovery.h"
#include "NexiloNetStats.h"
#include "SimProcess.h"
#include "Wire.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using Then = HostilePeer::Then;

namespace
{

const char* const PASSWORD = "hostile-password";

// What a hostile server may cost the process, far below the gigabytes that
// reading without a limit costs.
constexpr long RSS_GROWTH_LIMIT_KIB = 64 * 1024;
// Time beyond a library limit that a loaded machine may add.
constexpr auto SLACK = std::chrono::seconds(3);
constexpr auto CANCEL_LIMIT = std::chrono::milliseconds(500);

std::chrono::milliseconds Milliseconds(Clock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration);
}

// A kB figure of /proc/self/status, or -1.
long StatusKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

// The growth of the process's resident memory at its peak since the
// watch began.
class RssWatch
{
public:
    RssWatch()
    {
        // "5" starts the peak (VmHWM) afresh at the current size.
        std::ofstream("/proc/self/clear_refs") << "5";
        m_start = StatusKiB("VmRSS");
    }

    long PeakGrowthKiB() const { return StatusKiB("VmHWM") - m_start; }

private:
    long m_start = 0;
};

// The start of a frame that announces the largest size and never ends.
HostilePeer::Answer EndlessFrame(Then how)
{
    return {Wire::FrameHeader(Wire::MAX_FRAME), how};
}

Json Identity(const std::string& name, const std::vector<std::string>& devices = {})
{
    return {{"status", 0}, {"name", name}, {"devices", devices}};
}

// A list of [key, value] pairs as the protocol carries attributes and features.
Json Pairs(const std::string& key, const std::string& value)
{
    return Json::array({Json::array({key, value})});
}

Json Printers(const std::string& name, const std::string& value = "idle")
{
    return {{"status", 0},
            {"printers", Json::array({{{"name", name}, {"attributes", Pairs("printer-state", value)}}})}};
}

std::string Op(const Json& request)
{
    return request.is_object() ? request.value("op", "") : "";
}

// The usual replies of a logged-in server with one printer, one preset and
// one feature.
Json Reply(const Json& request)
{
    const std::string op = Op(request);
    if (op == "login")
        return {{"status", 0}, {"server", "Hostile Calvex"}};
    if (op == "printers")
        return Printers("Office");
    if (op == "resources")
        return {{"status", 0},
                {"resources", Json::array({{{"name", "Proof"}, {"attributes", Pairs("is public?", "yes")}}})}};
    if (op == "features")
        return {{"status", 0}, {"features", Pairs("UTF8_VERSION", "2")}};
    if (op == "identity")
        return Identity("Hostile Calvex");
    return {{"status", 0}};
}

// A scan over the first addresses of the peer's block.
int32_t StartScan(Discovery& discovery, const HostilePeer& peer, std::size_t addresses)
{
    return discovery.Start(peer.Address(0), peer.Address(addresses - 1));
}

class HostilePeerTest : public testing::Test
{
protected:
    void SetUp() override { unsetenv("NEXILO_ALLOW_REMOTE_HOSTS"); }
};

} // namespace

TEST_F(HostilePeerTest, StreamingHostsInTheRangeCostBoundedTimeAndMemory)
{
    // Address 0 is a good server; the others announce the largest frame and
    // then stream without end, quickly or a few bytes at a time.
    for (const Then how : {Then::Stream, Then::Trickle})
    {
        SCOPED_TRACE(how == Then::Stream ? "streaming" : "trickling");
        constexpr std::size_t ADDRESSES = 4;
        HostilePeer peer(ADDRESSES, [how](const HostilePeer::Request& request) {
            if (request.address == 0)
                return HostilePeer::Answer{Frame(Identity("Good Calvex")), Then::Close};
            return EndlessFrame(how);
        });
        ASSERT_TRUE(peer.Ready());
        const RssWatch rss;
        const Clock::time_point started = Clock::now();
        Discovery discovery;
        ASSERT_EQ(StartScan(discovery, peer, ADDRESSES), NEXILO_RESULT_OK);

        const bool finished = discovery.Finish(
            std::chrono::milliseconds(NexiloNet::PROBE_CONNECT_LIMIT_MS +
                                      NexiloNet::PROBE_REPLY_LIMIT_MS) + SLACK);
        const auto elapsed = Milliseconds(Clock::now() - started);
        const long growth = rss.PeakGrowthKiB();
        peer.Stop();

        EXPECT_TRUE(finished) << "the scan was still running after " << elapsed.count() << " ms";
        EXPECT_LT(growth, RSS_GROWTH_LIMIT_KIB);
        const auto found = discovery.Servers();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found.begin()->first, peer.Address(0));
        EXPECT_EQ(found.begin()->second.name, "Good Calvex");
        RecordProperty(how == Then::Stream ? "stream_scan_ms" : "trickle_scan_ms",
                       std::to_string(elapsed.count()));
        RecordProperty(how == Then::Stream ? "stream_rss_growth_kib" : "trickle_rss_growth_kib",
                       std::to_string(growth));
    }
}

TEST_F(HostilePeerTest, CancelIsSeenWhileAHostStreams)
{
    // Address 0 keeps the scan running for its whole reply limit; address 1
    // streams.
    HostilePeer peer(2, [](const HostilePeer::Request& request) {
        return EndlessFrame(request.address == 0 ? Then::Trickle : Then::Stream);
    });
    ASSERT_TRUE(peer.Ready());
    const RssWatch rss;
    Discovery discovery;
    ASSERT_EQ(StartScan(discovery, peer, 2), NEXILO_RESULT_OK);
    ASSERT_TRUE(WaitUntil(
        [&] { return peer.Connections() == 2 && peer.BytesSent() > Wire::MAX_FRAME / 2; }));

    const Clock::time_point cancelled = Clock::now();
    EXPECT_EQ(NB_cancel(&discovery.Ticket()), NEXILO_RESULT_OK);
    auto blocked = std::async(std::launch::async, [&] { return NB_block(&discovery.Ticket()); });
    const bool inTime = blocked.wait_for(CANCEL_LIMIT) == std::future_status::ready;
    const auto latency = Milliseconds(Clock::now() - cancelled);
    // Ends the streams, so that a scan deaf to the cancel ends all the same.
    peer.Stop();

    EXPECT_TRUE(inTime) << "NB_block had not returned " << latency.count() << " ms after NB_cancel";
    EXPECT_EQ(blocked.get(), NEXILO_RESULT_OK);
    EXPECT_LT(rss.PeakGrowthKiB(), RSS_GROWTH_LIMIT_KIB);
    discovery.Poll();
    EXPECT_EQ(discovery.list, nullptr);
    RecordProperty("cancel_ms", std::to_string(latency.count()));
}

TEST_F(HostilePeerTest, SessionCallsFailWithinTheReplyLimitWhenAServerStreams)
{
    constexpr int32_t REPLY_LIMIT_MS = 1000;
    struct Case
    {
        const char* op;
        Then how;
        int32_t code;
    };
    const Case cases[] = {
        {"login", Then::Stream, NEXILO_RESULT_PROTOCOL_ERROR},
        {"login", Then::Trickle, NEXILO_RESULT_TIMEOUT},
        {"printers", Then::Stream, NEXILO_RESULT_PROTOCOL_ERROR},
        {"printers", Then::Trickle, NEXILO_RESULT_TIMEOUT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.op) + (c.how == Then::Stream ? " streaming" : " trickling"));
        HostilePeer peer(1, [c](const HostilePeer::Request& request) {
            if (Op(request.body) == c.op)
                return EndlessFrame(c.how);
            return HostilePeer::Answer{Frame(Reply(request.body))};
        });
        ASSERT_TRUE(peer.Ready());
        const RssWatch rss;
        const Clock::time_point started = Clock::now();
        NexiloHandle handle = nullptr;
        const int32_t login =
            Login(peer.Address(0), "admin", "JDF_client", PASSWORD, handle, REPLY_LIMIT_MS);
        int32_t code = login;
        if (login == NEXILO_RESULT_OK)
        {
            EXPECT_TRUE(ListPrinters(handle, false, code).empty());
        }
        const auto elapsed = Milliseconds(Clock::now() - started);
        const long growth = rss.PeakGrowthKiB();

        EXPECT_EQ(code, c.code);
        EXPECT_LT(elapsed, std::chrono::milliseconds(REPLY_LIMIT_MS) + SLACK);
        EXPECT_LT(growth, RSS_GROWTH_LIMIT_KIB);
        if (handle != nullptr)
        {
            EXPECT_EQ(INIT_serverIsReady(handle, nullptr), NEXILO_RESULT_CONNECTION_FAILED);
            EXPECT_EQ(INIT_disconnect(handle, nullptr), NEXILO_RESULT_OK);
        }
        RecordProperty(std::string(c.op) + (c.how == Then::Stream ? "_stream" : "_trickle") +
                           "_ms",
                       std::to_string(elapsed.count()));
        RecordProperty(std::string(c.op) + (c.how == Then::Stream ? "_stream" : "_trickle") +
                           "_rss_growth_kib",
                       std::to_string(growth));
    }
}

TEST_F(HostilePeerTest, RepliesOutOfStepCloseTheConnectionAndANewOneStartsAfresh)
{
    // How the first connection's reply to op goes wrong.
    enum class Slip
    {
        Twice, // the reply comes twice at once
        Later, // a copy of the reply comes 50 ms after it
        Other  // the reply of another request comes instead
    };
    struct Case
    {
        const char* name;
        const char* op;
        Slip slip;
    };
    const Case cases[] = {
        {"printers reply twice at once", "printers", Slip::Twice},
        {"login reply again later", "login", Slip::Later},
        {"printers answered as ready", "printers", Slip::Other},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HostilePeer peer(1, [c](const HostilePeer::Request& request) {
            const std::string reply = Frame(Reply(request.body));
            if (request.connection > 1 || Op(request.body) != c.op)
                return HostilePeer::Answer{reply};
            switch (c.slip)
            {
            case Slip::Twice:
                return HostilePeer::Answer{reply + reply};
            case Slip::Later:
                return HostilePeer::Answer{reply, Then::Read, reply};
            case Slip::Other:
                break;
            }
            return HostilePeer::Answer{Frame(Reply({{"op", "ready"}}))};
        });
        ASSERT_TRUE(peer.Ready());
        NexiloHandle handle = nullptr;
        ASSERT_EQ(Login(peer.Address(0), "admin", "JDF_client", PASSWORD, handle),
                  NEXILO_RESULT_OK);
        if (c.slip == Slip::Later)
        {
            const uint64_t loginBytes = 2 * Frame(Reply({{"op", "login"}})).size();
            ASSERT_TRUE(WaitUntil([&] { return peer.BytesSent() == loginBytes; }));
        }
        int32_t code = NEXILO_RESULT_OK;

        EXPECT_TRUE(ListPrinters(handle, false, code).empty());
        EXPECT_EQ(code, NEXILO_RESULT_PROTOCOL_ERROR);
        EXPECT_EQ(INIT_serverIsReady(handle, nullptr), NEXILO_RESULT_CONNECTION_FAILED);
        EXPECT_EQ(ListPrinters(handle, false, code), std::vector<std::string>{});
        EXPECT_EQ(code, NEXILO_RESULT_CONNECTION_FAILED);
        EXPECT_EQ(INIT_handleIsValid(handle, nullptr), NEXILO_RESULT_OK);
        EXPECT_EQ(INIT_disconnect(handle, nullptr), NEXILO_RESULT_OK);

        NexiloHandle fresh = nullptr;
        ASSERT_EQ(Login(peer.Address(0), "admin", "JDF_client", PASSWORD, fresh),
                  NEXILO_RESULT_OK);
        EXPECT_EQ(ListPrinters(fresh, false, code), std::vector<std::string>{"Office"});
        EXPECT_EQ(code, NEXILO_RESULT_OK);
        EXPECT_EQ(INIT_serverIsReady(fresh, nullptr), NEXILO_RESULT_OK);
        EXPECT_EQ(INIT_disconnect(fresh, nullptr), NEXILO_RESULT_OK);
    }
}

TEST_F(HostilePeerTest, NulInANameOrTextOfASessionReplyIsAMalformedReply)
{
    const std::string nul("\0", 1);
    struct Case
    {
        const char* name;
        const char* op;
        Json reply;
    };
    const Case cases[] = {
        {"printer name", "printers", Printers("Office" + nul + "Hold")},
        {"printer attribute", "printers", Printers("Office", "idle" + nul + "busy")},
        {"preset name", "resources",
         {{"status", 0},
          {"resources", Json::array({{{"name", nul + "Proof"}, {"attributes", Json::array()}}})}}},
        {"feature value", "features", {{"status", 0}, {"features", Pairs("UTF8_VERSION", "2" + nul)}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HostilePeer peer(1, [c](const HostilePeer::Request& request) {
            const bool broken = Op(request.body) == c.op && request.connection == 1;
            return HostilePeer::Answer{Frame(broken ? c.reply : Reply(request.body))};
        });
        ASSERT_TRUE(peer.Ready());
        NexiloHandle handle = nullptr;
        ASSERT_EQ(Login(peer.Address(0), "admin", "JDF_client", PASSWORD, handle),
                  NEXILO_RESULT_OK);
        const auto list = [&](int32_t& code) {
            if (std::string(c.op) == "printers")
                return ListPrinters(handle, false, code).size();
            if (std::string(c.op) == "resources")
                return ListPresets(handle, code).size();
            char** names = nullptr;
            char** values = nullptr;
            int32_t count = 0;
            code = FEAT_getFeatureList(&handle, &names, &values, &count, nullptr);
            for (int32_t i = 0; i < count; ++i)
            {
                nexilo_free(names[i]);
                nexilo_free(values[i]);
            }
            nexilo_free(names);
            nexilo_free(values);
            return static_cast<std::size_t>(count);
        };
        int32_t code = NEXILO_RESULT_OK;

        EXPECT_EQ(list(code), 0u);
        EXPECT_EQ(code, NEXILO_RESULT_PROTOCOL_ERROR);

        // The same request answered without the NUL is listed.
        EXPECT_EQ(INIT_disconnect(handle, nullptr), NEXILO_RESULT_OK);
        ASSERT_EQ(Login(peer.Address(0), "admin", "JDF_client", PASSWORD, handle),
                  NEXILO_RESULT_OK);
        EXPECT_EQ(list(code), 1u);
        EXPECT_EQ(code, NEXILO_RESULT_OK);
        EXPECT_EQ(INIT_disconnect(handle, nullptr), NEXILO_RESULT_OK);
    }
}

TEST_F(HostilePeerTest, NulInADiscoveryAnswerLeavesTheServerOut)
{
    const std::string nul("\0", 1);
    const std::vector<Json> identities = {
        Identity("Clean Calvex", {"Halden 9100"}),
        Identity("Calvex" + nul + "Halden"),
        Identity("Other Calvex", {"Halden" + nul + "9100"}),
    };
    HostilePeer peer(identities.size(), [identities](const HostilePeer::Request& request) {
        return HostilePeer::Answer{Frame(identities.at(request.address)), Then::Close};
    });
    ASSERT_TRUE(peer.Ready());
    Discovery discovery;

    ASSERT_EQ(StartScan(discovery, peer, identities.size()), NEXILO_RESULT_OK);
    ASSERT_TRUE(discovery.Finish());

    EXPECT_EQ(discovery.Servers(),
              (std::map<std::string, Discovery::Found>{
                  {peer.Address(0), {"Clean Calvex", {"Halden 9100"}}}}));
    EXPECT_EQ(peer.Connections(), 3);
}

namespace
{

// Leaves the process exactly free descriptors below a lowered limit; the
// limit and every descriptor it took are given back when it ends.
class DescriptorScarcity
{
public:
    explicit DescriptorScarcity(int free)
    {
        MeetScanTypes();
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = static_cast<rlim_t>(HighestOpen() + 1 + free + 16);
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) >= 0;)
            m_fillers.push_back(fd);
        for (int i = 0; i < free && !m_fillers.empty(); ++i)
        {
            m_freed.insert(m_freed.begin(), m_fillers.back());
            close(m_fillers.back());
            m_fillers.pop_back();
        }
    }

    ~DescriptorScarcity() { Restore(); }
    DescriptorScarcity(const DescriptorScarcity&) = delete;
    DescriptorScarcity& operator=(const DescriptorScarcity&) = delete;

    // The descriptors left free, lowest first.
    const std::vector<int>& Freed() const { return m_freed; }

    // No descriptor from limit on can be opened any more.
    void LowerLimitTo(int limit)
    {
        rlimit lowered = m_saved;
        lowered.rlim_cur = static_cast<rlim_t>(limit);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }

    void Restore()
    {
        for (const int fd : m_fillers)
            close(fd);
        m_fillers.clear();
        setrlimit(RLIMIT_NOFILE, &m_saved);
    }

private:
    // The sanitizer build checks the type of an object it meets through a
    // virtual call with the help of a pipe, the first time only: a scan
    // beforehand lets it meet the scan's types while descriptors are there.
    static void MeetScanTypes()
    {
        Discovery discovery;
        const std::string silent = SilentAddress();
        if (discovery.Start(silent, silent) == NEXILO_RESULT_OK)
            discovery.Finish();
    }

    static int HighestOpen()
    {
        int highest = 2;
        DIR* folder = opendir("/proc/self/fd");
        for (const dirent* entry; folder != nullptr && (entry = readdir(folder)) != nullptr;)
            highest = std::max(highest, std::atoi(entry->d_name));
        if (folder != nullptr)
            closedir(folder);
        return highest;
    }

    rlimit m_saved{};
    std::vector<int> m_fillers;
    std::vector<int> m_freed;
};

uint64_t ConnectAttempts()
{
    return NexiloNet::GetStats().connectAttempts;
}

Json SimServer(const std::string& name, int delayMs = 0)
{
    return {{"address", "set by SimProcess"},
            {"name", name},
            {"login", {{"password", PASSWORD}}},
            {"faults", {{"delayMs", delayMs}}}};
}

// The inclusive range from the lower to the higher of two addresses.
std::pair<std::string, std::string> Span(const std::string& a, const std::string& b)
{
    const uint32_t first = NexiloNet::DiscoveryRange(a.c_str(), a.c_str())->first;
    const uint32_t second = NexiloNet::DiscoveryRange(b.c_str(), b.c_str())->first;
    return first <= second ? std::make_pair(a, b) : std::make_pair(b, a);
}

uint64_t Size(const std::pair<std::string, std::string>& span)
{
    const auto range = NexiloNet::DiscoveryRange(span.first.c_str(), span.second.c_str());
    return uint64_t{range->last} - range->first + 1;
}

} // namespace

TEST_F(HostilePeerTest, RequestFailsWhenNoProbeCanBeOpened)
{
    // With none free the wake-up descriptor fails; with one free, the first
    // probe's socket.
    for (const int free : {0, 1})
    {
        SCOPED_TRACE(free);
        uint64_t attempts = 0;
        int32_t code = NEXILO_RESULT_OK;
        float progress = 1.0f;
        int32_t checked = NEXILO_RESULT_OK;
        {
            Discovery discovery;
            {
                const DescriptorScarcity scarcity(free);
                attempts = ConnectAttempts();
                code = discovery.Start("127.0.52.1", "127.0.52.254");
            }
            checked = NB_checkTicket(&discovery.Ticket(), &progress, nullptr, nullptr);
        }

        EXPECT_EQ(code, NEXILO_RESULT_OUT_OF_MEMORY);
        EXPECT_EQ(checked, NEXILO_RESULT_INVALID_HANDLE);
        EXPECT_EQ(progress, 1.0f);
        EXPECT_EQ(ConnectAttempts(), attempts);
    }
}

TEST_F(HostilePeerTest, ScanWithFewDescriptorsProbesEveryAddress)
{
    SimProcess sim(Json::array({SimServer("Calvex A"), SimServer("Calvex B"), SimServer("Calvex C")}));
    ASSERT_TRUE(sim.Ready());
    // The wake-up descriptor takes one; the rest are probes.
    for (const int free : {2, 4})
    {
        SCOPED_TRACE(free);
        uint64_t attempts = 0;
        Discovery discovery;
        {
            const DescriptorScarcity scarcity(free);
            attempts = ConnectAttempts();
            ASSERT_EQ(discovery.Start("127.0.51.1", "127.0.51.254"), NEXILO_RESULT_OK);
            ASSERT_TRUE(discovery.Finish());
        }

        EXPECT_EQ(discovery.checkCode, NEXILO_RESULT_OK);
        const auto found = discovery.Servers();
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(found.count(sim.Address(i)), 1u) << sim.Address(i);
        EXPECT_EQ(ConnectAttempts() - attempts, 254u);
    }
}

TEST_F(HostilePeerTest, ScanWaitsForDescriptorsAndFailsWhenNoneComeBack)
{
    // Slow servers keep the first probe in flight while the limit drops
    // below its socket, so that no descriptor is left once it ends.
    SimProcess sim(Json::array({SimServer("Calvex A", 1000), SimServer("Calvex B", 1000)}));
    ASSERT_TRUE(sim.Ready());
    const auto span = Span(sim.Address(0), sim.Address(1));
    for (const bool comeBack : {true, false})
    {
        SCOPED_TRACE(comeBack ? "descriptors come back" : "descriptors stay gone");
        Discovery discovery;
        DescriptorScarcity scarcity(2);
        const uint64_t attempts = ConnectAttempts();
        ASSERT_EQ(discovery.Start(span.first, span.second), NEXILO_RESULT_OK);
        scarcity.LowerLimitTo(scarcity.Freed().back());
        // The first address is done: the scan now has no descriptor at all.
        ASSERT_TRUE(WaitUntil([&] { return discovery.Poll() > 0.0f; }));
        EXPECT_EQ(discovery.checkCode, NEXILO_RESULT_OK);
        EXPECT_EQ(discovery.list, nullptr);
        if (comeBack)
            scarcity.Restore();

        discovery.Finish(std::chrono::milliseconds(NexiloNet::DESCRIPTOR_WAIT_LIMIT_MS) +
                         std::chrono::milliseconds(NexiloNet::PROBE_REPLY_LIMIT_MS) + SLACK);
        scarcity.Restore();

        EXPECT_EQ(discovery.readings.back(), 100.0f);
        if (comeBack)
        {
            EXPECT_EQ(discovery.checkCode, NEXILO_RESULT_OK);
            EXPECT_EQ(discovery.Servers().size(), 2u);
            EXPECT_EQ(ConnectAttempts() - attempts, Size(span));
        }
        else
        {
            EXPECT_EQ(discovery.checkCode, NEXILO_RESULT_SEARCH_GIVEN_UP);
            EXPECT_EQ(discovery.list, nullptr);
            EXPECT_EQ(ConnectAttempts() - attempts, 1u);
        }
    }
}
