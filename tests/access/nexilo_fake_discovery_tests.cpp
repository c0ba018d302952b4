// The fake library's scripted discoveries: progress readings, the poll that
// delivers the result, refused requests, odd records and release checking.
#include "NexiloFake.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using NexiloFake::DiscoveredServer;
using NexiloFake::Script;
using Lines = std::vector<std::string>;

namespace
{

// A discovery as the worker thread runs it: request, polls, release.
struct Search
{
    // Out pointer for the result list; it stays null until the poll at which the script delivers.
    NexiloDiscoveredCalvex** list = nullptr;
    int32_t count = 0;
    NexiloTicket ticket{};

    int32_t Request(const char* start = nullptr, const char* end = nullptr)
    {
        // The arguments are recorded as text: the numbers as written, a null address as "null",
        // and each out pointer as "out".
        return DISCOV_getCalvexList(6, 0, start, end, 0, 0, 0, &list, &count, &ticket);
    }

    // The float after one poll, preset to 1 as the thread presets it.
    float Poll()
    {
        // A poll that stores no reading leaves this preset in place, so the result is 1.
        float progress = 1.0f;
        NB_checkTicket(&ticket, &progress, nullptr, nullptr);
        return progress;
    }
};

// Only the discovery part of the script is set; its other fields keep their defaults.
Script Discovering(NexiloFake::Discovery discovery)
{
    Script script;
    script.discovery = std::move(discovery);
    return script;
}

TEST(FakeDiscoveryTest, PollsStoreTheScriptedProgressAndDeliverAtTheScriptedPoll)
{
    NexiloFake::Discovery discovery;
    // A nullopt poll stores nothing. Readings above 100 and below 0 are passed on unchanged.
    discovery.progress = {std::nullopt, 45.0f, 100.9f, 101.0f, 0.0f, -5.0f};
    // The list is written on the fourth poll and stays set on every later poll.
    discovery.resultAtPoll = 4;
    discovery.servers = {{"127.0.0.2", "Press Room", {"Halden 9100", "Halden 7"}},
                         {"127.0.0.3", "Studio", {}}};
    NexiloFake::Start(Discovering(discovery));
    Search run;
    ASSERT_EQ(run.Request("127.0.0.1", "127.0.0.9"), NEXILO_RESULT_OK);

    // There are seven polls for six scripted readings. Once the script runs out, the last reading
    // (-5) repeats.
    const std::vector<float> expected = {1.0f, 45.0f, 100.9f, 101.0f, 0.0f, -5.0f, -5.0f};
    for (std::size_t poll = 1; poll <= expected.size(); ++poll)
    {
        EXPECT_EQ(run.Poll(), expected[poll - 1]) << "poll " << poll;
        EXPECT_EQ(run.list != nullptr, poll >= 4) << "poll " << poll;
    }
    ASSERT_EQ(run.count, 2);
    EXPECT_STREQ(run.list[0]->ipAddress, "127.0.0.2");
    EXPECT_STREQ(run.list[0]->name, "Press Room");
    EXPECT_EQ(run.list[0]->deviceCount, 2);
    EXPECT_STREQ(run.list[0]->deviceNames[1], "Halden 7");
    EXPECT_EQ(run.list[1]->deviceCount, 0);

    // The release sequence is block, destroy, zero, then free the list with the count it was
    // handed out with.
    NB_block(&run.ticket);
    NB_destroy(&run.ticket);
    NB_zero(&run.ticket);
    DISCOV_freeDiscoveredCalvexExList(run.list, run.count, nullptr);

    EXPECT_EQ(NexiloFake::Calls().front().arguments,
              (Lines{"6", "0", "127.0.0.1", "127.0.0.9", "0", "0", "0", "out", "out", "out"}));
    // The twelve operations are 1 request, 7 polls, block, destroy, zero and the list free.
    EXPECT_EQ(NexiloFake::Operations().size(), 12u);
    const std::vector<NexiloFake::Call> calls = NexiloFake::Calls();
    const std::vector<NexiloFake::Call> last(calls.end() - 4, calls.end());
    EXPECT_EQ(last[0].operation, "NB_block");
    // The fake names the ticket it opened "&ticket#1", and NB_destroy receives exactly that
    // ticket.
    EXPECT_EQ(last[1].arguments, Lines{"&ticket#1"});
    EXPECT_EQ(last[2].operation, "NB_zero");
    EXPECT_EQ(last[3].arguments, (Lines{"discov.list", "2", "0"}));
    // The list block is known as "discov.list", and it is the only release recorded.
    EXPECT_EQ(NexiloFake::Releases(), Lines{"discov.list"});
    EXPECT_EQ(NexiloFake::OutstandingBlocks(), 0u);
    EXPECT_EQ(NexiloFake::OpenHandles(), 0u);
    EXPECT_TRUE(NexiloFake::ReleaseErrors().empty());
}

TEST(FakeDiscoveryTest, RefusedRequestStartsNothingAndWritesNothing)
{
    Script script;
    // Scripted result codes are keyed by operation name. Here the request itself is refused.
    script.results["DISCOV_getCalvexList"] = {NEXILO_RESULT_INVALID_ARGUMENT};
    script.discovery.progress = {50.0f};
    NexiloFake::Start(script);
    Search run;
    EXPECT_EQ(run.Request(), NEXILO_RESULT_INVALID_ARGUMENT);
    // The refused request opened no ticket, so the scripted 50 is never stored and the preset 1
    // remains.
    EXPECT_EQ(run.Poll(), 1.0f);
    EXPECT_EQ(run.list, nullptr);
    EXPECT_EQ(NexiloFake::OpenHandles(), 0u);
    EXPECT_EQ(NexiloFake::Calls().at(0).arguments.at(2), "null");
    // No ticket was opened, so the poll is recorded as receiving "&null".
    EXPECT_EQ(NexiloFake::Calls().at(1).arguments.at(0), "&null");
}

TEST(FakeDiscoveryTest, RecordsAndCountsAreHandedOutAsScripted)
{
    struct Case
    {
        const char* what;
        NexiloFake::Discovery discovery;
        bool listPresent;
        int32_t count;
        std::vector<int32_t> deviceCounts;
    };
    // The fourth field overrides the device count, so "Hidden" exists behind a count of 0 or -3.
    DiscoveredServer noDevices{"127.0.0.5", "Zero", {"Hidden"}, 0};
    DiscoveredServer negative{"127.0.0.6", "Negative", {"Hidden"}, -3};
    // The false flag hands out a null device array despite the count of 1, and the nullopt name is
    // handed out as null.
    DiscoveredServer noArray{"127.0.0.7", std::nullopt, {}, 1, false};
    // Each discovery is made of readings, the result poll, the servers, whether an array is handed
    // out, and an optional count override.
    const std::vector<Case> cases = {
        {"array, count 0", {{100.0f}, 1, {}, true, std::nullopt}, true, 0, {}},
        {"null array", {{100.0f}, 1, {}, false, std::nullopt}, false, 0, {}},
        {"count overridden", {{100.0f}, 1, {noDevices}, true, 0}, true, 0, {}},
        {"odd device counts", {{100.0f}, 1, {noDevices, negative, noArray}, true, std::nullopt},
         true, 3, {0, -3, 1}},
    };
    for (const Case& c : cases)
    {
        NexiloFake::Start(Discovering(c.discovery));
        Search run;
        ASSERT_EQ(run.Request(), NEXILO_RESULT_OK) << c.what;
        EXPECT_EQ(run.Poll(), 100.0f) << c.what;
        EXPECT_EQ(run.list != nullptr, c.listPresent) << c.what;
        EXPECT_EQ(run.count, c.count) << c.what;
        for (std::size_t i = 0; i < c.deviceCounts.size(); ++i)
            EXPECT_EQ(run.list[i]->deviceCount, c.deviceCounts[i]) << c.what << " " << i;
        if (c.deviceCounts.size() == 3)
        {
            EXPECT_STREQ(run.list[1]->deviceNames[0], "Hidden");
            EXPECT_EQ(run.list[2]->deviceNames, nullptr);
            EXPECT_EQ(run.list[2]->name, nullptr);
        }
        // The "null array" case has nothing to free. Only NB_destroy runs on the ticket here.
        if (run.list != nullptr)
            DISCOV_freeDiscoveredCalvexExList(run.list, run.count, nullptr);
        NB_destroy(&run.ticket);
        EXPECT_EQ(NexiloFake::OutstandingBlocks(), 0u) << c.what;
        EXPECT_TRUE(NexiloFake::ReleaseErrors().empty()) << c.what;
    }
}

TEST(FakeDiscoveryTest, MisreleasedResultsAreReported)
{
    NexiloFake::Discovery discovery;
    discovery.servers = {{"127.0.0.2", "Press Room", {}}};
    NexiloFake::Start(Discovering(discovery));
    Search run;
    run.Request();
    run.Poll();
    // The second free, with count 5, is still matched by name and removes the block, so the third
    // free finds an unknown block.
    nexilo_free(run.list);
    DISCOV_freeDiscoveredCalvexExList(run.list, 5, nullptr);
    DISCOV_freeDiscoveredCalvexExList(run.list, 1, nullptr);
    EXPECT_EQ(NexiloFake::ReleaseErrors(),
              (Lines{"nexilo_free of discov.list",
                     "DISCOV_freeDiscoveredCalvexExList of discov.list with count 5, handed out with 1",
                     "DISCOV_freeDiscoveredCalvexExList of an unknown block"}));
    // The ticket was never destroyed, so it stays open.
    EXPECT_EQ(NexiloFake::OpenHandles(), 1u);
}

TEST(FakeDiscoveryTest, ResultNeverDeliveredWhenScriptedSo)
{
    NexiloFake::Discovery discovery;
    discovery.progress = {30.0f};
    // With a result poll of 0 the list is never delivered. Twenty polls all read the single
    // scripted 30.
    discovery.resultAtPoll = 0;
    discovery.servers = {{"127.0.0.2", "Press Room", {}}};
    NexiloFake::Start(Discovering(discovery));
    Search run;
    run.Request();
    for (int poll = 0; poll < 20; ++poll)
        EXPECT_EQ(run.Poll(), 30.0f);
    EXPECT_EQ(run.list, nullptr);
    EXPECT_EQ(run.count, 0);
    // No list block was ever handed out, so none is outstanding.
    EXPECT_EQ(NexiloFake::OutstandingBlocks(), 0u);
}

} // namespace
