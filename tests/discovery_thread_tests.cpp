#include "DiscoveryServerThread.h"

#include "GuiTest.h"
#include "NexiloFake.h"

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <algorithm>
#include <array>
#include <optional>

namespace
{

using Progress = std::vector<std::optional<float>>;

// The number every search of these tests gives its worker; every event
// must carry it.
constexpr long SEARCH = 7;

struct Posted
{
    bool done;
    int value;
    long search;

    bool operator==(const Posted& other) const
    {
        return done == other.done && value == other.value && search == other.search;
    }
};

std::ostream& operator<<(std::ostream& out, const Posted& posted)
{
    return out << (posted.done ? "done " : "progress ") << posted.value << " of search " << posted.search;
}

Posted P(int value) { return {false, value, SEARCH}; }
Posted Done(int value = 0) { return {true, value, SEARCH}; }

// Stands in for the search dialog: records what the worker posts to it.
class Receiver : public wxFrame
{
public:
    Receiver() : wxFrame(nullptr, wxID_ANY, "receiver")
    {
        Bind(EVT_DISCOVERY_PROGRESS, [this](wxCommandEvent& e) {
            posted.push_back({false, e.GetInt(), e.GetExtraLong()});
        });
        Bind(EVT_DISCOVERY_DONE, [this](DiscoveryDoneEvent& e) {
            posted.push_back({true, e.GetInt(), e.GetExtraLong()});
            servers.insert(servers.end(), e.Servers().begin(), e.Servers().end());
        });
    }

    // Called on the worker thread: what the library had been asked when the
    // end of the search was posted.
    void QueueEvent(wxEvent* event) override
    {
        if (event->GetEventType() == EVT_DISCOVERY_DONE)
            operationsAtDone = NexiloFake::Operations();
        wxFrame::QueueEvent(event);
    }

    // As the dialog does: the worker reads this copy, never the window.
    bool Enable(bool enable = true) override
    {
        const bool changed = wxFrame::Enable(enable);
        enabled = IsEnabled();
        return changed;
    }

    std::vector<Posted> posted;
    // The servers that the done events brought.
    std::vector<DiscoveredServer> servers;
    std::vector<std::string> operationsAtDone;
    std::atomic<bool> enabled{true};
};

NexiloFake::DiscoveredServer Server(const char* ip, const char* name, std::vector<std::string> devices,
                                    std::optional<int32_t> deviceCount = std::nullopt)
{
    return {ip, name, std::move(devices), deviceCount};
}

class DiscoveryThreadTest : public testing::Test
{
protected:
    void TearDown() override
    {
        m_receiver->Destroy();
        ProcessPendingEvents();
        EXPECT_EQ(NexiloFake::OutstandingBlocks(), 0u);
        EXPECT_EQ(NexiloFake::OpenHandles(), 0u);
        EXPECT_TRUE(NexiloFake::ReleaseErrors().empty());
    }

    // Runs one search to its end and collects what was posted.
    void Search(const NexiloFake::Script& script, const char* start = nullptr, const char* end = nullptr)
    {
        NexiloFake::Start(script);
        DiscoveryServerThread thread(m_receiver, start, end, wxTHREAD_JOINABLE, SEARCH,
                                     m_receiver->enabled);
        ASSERT_EQ(thread.Create(), wxTHREAD_NO_ERROR);
        ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
        thread.Wait();
        ProcessPendingEvents();
    }

    static NexiloFake::Script Discovering(Progress progress, std::size_t resultAtPoll,
                                          std::vector<NexiloFake::DiscoveredServer> servers = {})
    {
        NexiloFake::Script script;
        script.discovery.progress = std::move(progress);
        script.discovery.resultAtPoll = resultAtPoll;
        script.discovery.servers = std::move(servers);
        return script;
    }

    static long Polls()
    {
        const std::vector<std::string> operations = NexiloFake::Operations();
        return std::count(operations.begin(), operations.end(), "NB_checkTicket");
    }

    static std::vector<std::string> OperationsAfterPolling()
    {
        std::vector<std::string> operations = NexiloFake::Operations();
        operations.erase(std::remove(operations.begin(), operations.end(), "NB_checkTicket"), operations.end());
        return operations;
    }

    Receiver* m_receiver = new Receiver;
};

TEST_F(DiscoveryThreadTest, ProgressReadingsBecomeEvents)
{
    const std::vector<Posted> tenTimes100(10, P(100));
    struct Case
    {
        const char* what;
        NexiloFake::Script script;
        std::vector<Posted> posted;
        long polls;
    };
    std::vector<Case> cases = {
        {"untouched float reads 1", Discovering({std::nullopt, 100.0f}, 2, {Server("127.0.0.2", "A", {})}),
         {P(1), Done()}, 2},
        {"fractions are cut", Discovering({45.9f, 100.9f}, 2, {Server("127.0.0.2", "A", {})}),
         {P(45), Done()}, 2},
        {"zero is waited for without events", Discovering({0.0f, 0.0f, 0.0f, 50.0f, 100.0f}, 5, {Server("127.0.0.2", "A", {})}),
         {P(50), Done()}, 5},
        {"negative is posted", Discovering({-5.0f, 100.0f}, 2, {Server("127.0.0.2", "A", {})}),
         {P(-5), Done()}, 2},
        {"100 without result: ten retries", Discovering({100.9f}, 0), {}, 11},
        {"above 100 posts 100 and is no retry", Discovering({101.0f, 250.0f, 100.0f}, 0), {}, 13},
        {"pointer with count 0 ends at 100", Discovering({50.0f, 100.0f}, 1), {P(50), Done()}, 2},
    };
    cases[4].posted = tenTimes100;
    cases[4].posted.push_back(Done());
    cases[5].posted = {P(100), P(100)};
    cases[5].posted.insert(cases[5].posted.end(), tenTimes100.begin(), tenTimes100.end());
    cases[5].posted.push_back(Done());

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_receiver->posted.clear();
        Search(c.script);
        EXPECT_EQ(m_receiver->posted, c.posted);
        EXPECT_EQ(Polls(), c.polls);
        // A finished search blocks, destroys and clears its ticket, then frees the result.
        std::vector<std::string> expected = {"DISCOV_getCalvexList", "NB_block", "NB_destroy", "NB_zero"};
        if (c.script.discovery.resultAtPoll != 0)
            expected.push_back("DISCOV_freeDiscoveredCalvexExList");
        EXPECT_EQ(OperationsAfterPolling(), expected);
    }
}

// A library that reports no progress yet is polled at the usual pace, not
// in a loop that keeps a core busy.
TEST_F(DiscoveryThreadTest, NoProgressYetIsPolledEvery100Ms)
{
    NexiloFake::Start(Discovering({0.0f}, 0));
    DiscoveryServerThread thread(m_receiver, nullptr, nullptr, wxTHREAD_JOINABLE, SEARCH,
                                 m_receiver->enabled);
    ASSERT_EQ(thread.Create(), wxTHREAD_NO_ERROR);
    ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    thread.Delete();
    ProcessPendingEvents();
    // Five or six polls in half a second; polling at once made thousands.
    EXPECT_LE(Polls(), 8);
    EXPECT_EQ(m_receiver->posted, std::vector<Posted>{P(DISCOVERY_STOPPED)});
}

TEST_F(DiscoveryThreadTest, RequestCarriesTheRange)
{
    Search(Discovering({100.0f}, 1), "127.0.0.1", "127.0.0.20");
    const NexiloFake::Call request = NexiloFake::Calls().front();
    ASSERT_EQ(request.operation, "DISCOV_getCalvexList");
    EXPECT_EQ(std::vector<std::string>(request.arguments.begin(), request.arguments.begin() + 4),
              (std::vector<std::string>{"6", "0", "127.0.0.1", "127.0.0.20"}));

    Search(Discovering({100.0f}, 1));
    EXPECT_EQ(NexiloFake::Calls().front().arguments.at(2), "null");
    EXPECT_EQ(NexiloFake::Calls().front().arguments.at(3), "null");
}

TEST_F(DiscoveryThreadTest, FoundServersComeWithTheDoneEventInOrder)
{
    Search(Discovering({100.0f}, 1,
                       {Server("127.0.0.2", "Press Room", {"Halden 9100", "Finisher"}),
                        Server("127.0.0.3", "Studio", {"Orla"}, 0),
                        Server("127.0.0.4", "Night", {"Halden"}, -2),
                        Server("127.0.0.5", "Proof", {})}));

    EXPECT_EQ(m_receiver->posted, (std::vector<Posted>{Done()}));
    const std::vector<DiscoveredServer>& servers = m_receiver->servers;
    ASSERT_EQ(servers.size(), 4u);
    const std::vector<std::array<const char*, 3>> expected = {
        {"Press Room", "Halden 9100", "127.0.0.2"},
        {"Studio", "", "127.0.0.3"},
        {"Night", "", "127.0.0.4"},
        {"Proof", "", "127.0.0.5"},
    };
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(servers[i].name, expected[i][0]);
        EXPECT_EQ(servers[i].deviceName, expected[i][1]);
        EXPECT_EQ(servers[i].ipAddress, expected[i][2]);
    }
}

// The dialog hears of the end before the worker waits for the library's
// clean-up: the results are in place, the request not yet released.
TEST_F(DiscoveryThreadTest, DoneIsPostedBeforeTheRequestIsReleased)
{
    Search(Discovering({100.0f}, 1, {Server("127.0.0.2", "A", {})}));
    EXPECT_EQ(m_receiver->posted, (std::vector<Posted>{Done()}));
    std::vector<std::string> atDone = m_receiver->operationsAtDone;
    atDone.erase(std::remove(atDone.begin(), atDone.end(), "NB_checkTicket"), atDone.end());
    EXPECT_EQ(atDone, std::vector<std::string>{"DISCOV_getCalvexList"});
    EXPECT_EQ(OperationsAfterPolling(), (std::vector<std::string>{"DISCOV_getCalvexList", "NB_block", "NB_destroy",
                                                                  "NB_zero", "DISCOV_freeDiscoveredCalvexExList"}));
}

TEST_F(DiscoveryThreadTest, RefusedRequestReportsFailureAndCallsNothingElse)
{
    // The automatic search, and a range the library refuses as too large.
    for (const char* end : {static_cast<const char*>(nullptr), "255.255.255.255"})
    {
        SCOPED_TRACE(end ? end : "automatic");
        m_receiver->posted.clear();
        NexiloFake::Script script = Discovering({100.0f}, 1);
        script.results["DISCOV_getCalvexList"] = {NEXILO_RESULT_INVALID_ARGUMENT};
        Search(script, end ? "1.0.0.0" : nullptr, end);
        EXPECT_EQ(m_receiver->posted, std::vector<Posted>{Done(DISCOVERY_FAILED)});
        EXPECT_EQ(NexiloFake::Operations(), std::vector<std::string>{"DISCOV_getCalvexList"});
    }
}

// The command line tells a range the library refuses (given plain addresses
// in order: one too large) from a search that could not start.
TEST(RunDiscovery, TellsARefusedRangeFromAFailedStart)
{
    struct Case
    {
        const char* start;
        const char* end;
        int32_t code;
        DiscoveryEnd expected;
    };
    const Case cases[] = {
        {"1.0.0.0", "255.255.255.255", NEXILO_RESULT_INVALID_ARGUMENT, DiscoveryEnd::Refused},
        {nullptr, nullptr, NEXILO_RESULT_INVALID_ARGUMENT, DiscoveryEnd::Failed},
        {"127.0.0.1", "127.0.0.9", NEXILO_RESULT_OUT_OF_MEMORY, DiscoveryEnd::Failed},
    };
    DiscoveryHooks hooks;
    hooks.progress = [](int) {};
    hooks.stopRequested = [] { return false; };
    hooks.stopping = [] {};
    hooks.sleep = [](int) {};
    hooks.ended = [](DiscoveryEnd) {};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.start ? c.start : "automatic") << " " << c.code);
        NexiloFake::Script script;
        script.results["DISCOV_getCalvexList"] = {c.code};
        NexiloFake::Start(script);
        std::vector<DiscoveredServer> found;
        EXPECT_EQ(RunDiscovery(c.start, c.end, hooks, found), c.expected);
        EXPECT_TRUE(found.empty());
        EXPECT_EQ(NexiloFake::Operations(), std::vector<std::string>{"DISCOV_getCalvexList"});
    }
}

// The stand-in's give-up while the search runs (it ran out of sockets) ends
// the search as failed, with nothing appended, even when a list came.
TEST_F(DiscoveryThreadTest, GiveUpWhilePollingReportsFailure)
{
    NexiloFake::Script script = Discovering({30.0f, 100.0f}, 2, {Server("127.0.0.2", "A", {})});
    script.results["NB_checkTicket"] = {0, NEXILO_RESULT_SEARCH_GIVEN_UP};
    Search(script);
    EXPECT_EQ(m_receiver->posted, (std::vector<Posted>{P(30), Done(DISCOVERY_FAILED)}));
    EXPECT_TRUE(m_receiver->servers.empty());
    EXPECT_EQ(OperationsAfterPolling(), (std::vector<std::string>{"DISCOV_getCalvexList", "NB_block", "NB_destroy",
                                                                  "NB_zero", "DISCOV_freeDiscoveredCalvexExList"}));
}

// The maker's library may answer a running search with any other code: only
// the progress counts, and the search finds its servers.
TEST_F(DiscoveryThreadTest, OtherCodesWhilePollingAreIgnored)
{
    const int32_t codes[] = {NEXILO_RESULT_OUT_OF_MEMORY, NEXILO_RESULT_INVALID_ARGUMENT,
                             NEXILO_RESULT_CONNECTION_FAILED, NEXILO_RESULT_TIMEOUT, 1, 42};
    for (const int32_t code : codes)
    {
        SCOPED_TRACE(code);
        m_receiver->posted.clear();
        m_receiver->servers.clear();
        NexiloFake::Script script = Discovering({30.0f, 60.0f, 100.0f}, 3, {Server("127.0.0.2", "A", {})});
        script.results["NB_checkTicket"] = {code, code, code};
        Search(script);
        EXPECT_EQ(m_receiver->posted, (std::vector<Posted>{P(30), P(60), Done()}));
        ASSERT_EQ(m_receiver->servers.size(), 1u);
        EXPECT_EQ(m_receiver->servers[0].ipAddress, "127.0.0.2");
    }
}

TEST_F(DiscoveryThreadTest, StopDuringThePausePostsOneStoppedEvent)
{
    // The result arrives but the search is stopped first: it is freed, never copied.
    NexiloFake::Start(Discovering({30.0f}, 1, {Server("127.0.0.2", "A", {})}));
    DiscoveryServerThread thread(m_receiver, nullptr, nullptr, wxTHREAD_JOINABLE, SEARCH,
                                 m_receiver->enabled);
    ASSERT_EQ(thread.Create(), wxTHREAD_NO_ERROR);
    ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
    ASSERT_TRUE(WaitUntil([this] { return !m_receiver->posted.empty(); }));
    // Stopped as the Search dialog stops it: asked, then joined.
    thread.RequestStop();
    EXPECT_EQ(thread.Wait(wxTHREAD_WAIT_BLOCK), static_cast<wxThread::ExitCode>(0));
    ProcessPendingEvents();

    const std::vector<Posted>& posted = m_receiver->posted;
    EXPECT_EQ(std::count(posted.begin(), posted.end(), P(DISCOVERY_STOPPED)), 1);
    EXPECT_EQ(posted.back(), P(DISCOVERY_STOPPED));
    EXPECT_EQ(std::count(posted.begin(), posted.end(), Done()), 0);
    EXPECT_TRUE(m_receiver->servers.empty());
    EXPECT_EQ(OperationsAfterPolling(), (std::vector<std::string>{"DISCOV_getCalvexList", "NB_cancel", "NB_block",
                                                                  "NB_destroy", "DISCOV_freeDiscoveredCalvexExList"}));
}

// A window open over the dialog costs it the progress, never the end of
// the search with its servers.
TEST_F(DiscoveryThreadTest, DisabledDialogReceivesOnlyTheEnd)
{
    // Disabled the way a modal message box disables every other shown window.
    m_receiver->Show();
    wxWindowDisabler modalBox;
    ASSERT_FALSE(m_receiver->enabled);
    Search(Discovering({50.0f, 100.0f}, 2, {Server("127.0.0.2", "A", {})}));
    EXPECT_EQ(m_receiver->posted, std::vector<Posted>{Done()});
    ASSERT_EQ(m_receiver->servers.size(), 1u);
    EXPECT_EQ(m_receiver->servers[0].ipAddress, "127.0.0.2");
    // The search still ran to its end and gave back the library's result.
    EXPECT_EQ(OperationsAfterPolling(), (std::vector<std::string>{"DISCOV_getCalvexList", "NB_block", "NB_destroy",
                                                                  "NB_zero", "DISCOV_freeDiscoveredCalvexExList"}));
}

} // namespace
