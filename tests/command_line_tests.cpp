// The command line run in-process, with its streams in memory and the
// scripted access library: what it prints and returns for the cases that
// need no process of their own (the end-to-end test runs the program).
#include "CommandLine.h"

#include "NexiloFake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <streambuf>

namespace
{

// What one in-process run gave: the exit status and the full text written to each stream, so tests
// can compare whole outputs.
struct Outcome
{
    int status;
    std::string out;
    std::string err;
};

// Arguments as the system would pass these texts.
std::vector<Platform::ExactArgument> Exact(const std::vector<wxString>& args)
{
    std::vector<Platform::ExactArgument> exact;
    for (const wxString& argument : args)
        exact.push_back(Platform::ExactArgumentOf(argument));
    return exact;
}

Outcome RunExactly(const std::vector<Platform::ExactArgument>& args, bool interrupted = false)
{
    std::ostringstream out, err;
    // Const, so the run sees the same value from start to end; passing true makes it find an
    // interrupt at its first check, without any signal.
    const std::atomic<bool> stop(interrupted);
    const int status = RunCommandLine(args, CommandLineStreams{out, err}, stop);
    return {status, out.str(), err.str()};
}

Outcome RunWith(const std::vector<wxString>& args, bool interrupted = false)
{
    return RunExactly(Exact(args), interrupted);
}

// Three servers listed out of address order, one name needing CSV quoting and one starting with
// '=', so the output tests cover sorting, quoting and escaping; progress 100 lets discovery
// finish.
NexiloFake::Script FoundServers()
{
    NexiloFake::Script script;
    script.discovery.progress = {100.0f};
    script.discovery.servers = {{"127.0.0.20", "Press, \"North\"", {"Halden 9100"}},
                                {"127.0.0.3", "Annex", {}},
                                {"127.0.0.100", "=1+2", {"Orla 40", "Orla 41"}}};
    return script;
}

// The texts the library was asked to search from and to.
std::vector<std::string> SearchedRange()
{
    // Only the first discovery call counts, and arguments 2 and 3 are the two ends of the range;
    // the result is empty if discovery was never called, so the comparison fails instead of
    // crashing.
    for (const NexiloFake::Call& call : NexiloFake::Calls())
        if (call.operation == "DISCOV_getCalvexList")
            return {call.arguments[2], call.arguments[3]};
    return {};
}

} // namespace

TEST(CommandLineTest, SearchPrintsTheServersByAddressAsCsv)
{
    NexiloFake::Start(FoundServers());
    const Outcome run = RunWith({"search", "--range", "127.0.0.1", "127.0.0.200"});
    EXPECT_EQ(run.status, EXIT_ALL_DONE) << run.err;
    // Rows sort by numeric address (.3, .20, .100), where text order would put .100 first; the
    // comma and quotes force quoting with the quotes doubled, =1+2 gets a leading apostrophe, and
    // every line ends in CR LF.
    EXPECT_EQ(run.out, "Name,Device Name,IP Address\r\n"
                       "Annex,,127.0.0.3\r\n"
                       "\"Press, \"\"North\"\"\",Halden 9100,127.0.0.20\r\n"
                       "\"'=1+2\",Orla 40,127.0.0.100\r\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(SearchedRange(), (std::vector<std::string>{"127.0.0.1", "127.0.0.200"}));
    // The run gave back every block the library handed out.
    EXPECT_EQ(NexiloFake::OutstandingBlocks(), 0u);
}

TEST(CommandLineTest, SearchModesAskTheLibraryForTheirRange)
{
    struct Case
    {
        std::vector<wxString> args;
        std::vector<std::string> range;
    };
    const Case cases[] = {
        {{"search"}, {"null", "null"}},
        {{"search", "--subnet", "127.0.5.77", "255.255.255.0"}, {"127.0.5.0", "127.0.5.255"}},
        // Leading zeros are read as the address they write.
        {{"search", "--range", "127.0.0.010", "127.0.0.020", "--format", "json"}, {"127.0.0.10", "127.0.0.20"}},
    };
    for (const Case& c : cases)
    {
        // Each case has a different argument count (1, 4, 6), so the trace shows which case
        // failed.
        SCOPED_TRACE(c.args.size());
        // Restarted for each case, so SearchedRange sees only this run's calls.
        NexiloFake::Start(FoundServers());
        EXPECT_EQ(RunWith(c.args).status, EXIT_ALL_DONE);
        EXPECT_EQ(SearchedRange(), c.range);
    }
}

TEST(CommandLineTest, SearchPrintsJsonWhenAsked)
{
    NexiloFake::Start(FoundServers());
    const Outcome run = RunWith({"search", "--format", "json"});
    EXPECT_EQ(run.status, EXIT_ALL_DONE) << run.err;
    EXPECT_NE(run.out.find("\"name\": \"Annex\""), std::string::npos) << run.out;
    // JSON keeps the numeric order too: .3 comes before .100.
    EXPECT_LT(run.out.find("127.0.0.3"), run.out.find("127.0.0.100"));
}

TEST(CommandLineTest, InterruptedSearchIsCancelledAndPrintsNothing)
{
    NexiloFake::Script script = FoundServers();
    // Progress stops at 10, so discovery is still unfinished when the run checks the stop flag.
    script.discovery.progress = {10.0f};
    script.discovery.resultAtPoll = 0;
    NexiloFake::Start(script);
    const Outcome run = RunWith({"search"}, true);
    EXPECT_EQ(run.status, EXIT_INTERRUPTED);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "orvane-tickets: search cancelled\n");
    const std::vector<std::string> operations = NexiloFake::Operations();
    // The cancel must reach the library, not just end the wait.
    EXPECT_NE(std::find(operations.begin(), operations.end(), "NB_cancel"), operations.end());
}

TEST(CommandLineTest, FailedSearchIsToldAndPrintsNothing)
{
    NexiloFake::Script script = FoundServers();
    // A negative discovery result fails the run with no partial output.
    script.results["DISCOV_getCalvexList"] = {-2};
    NexiloFake::Start(script);
    const Outcome run = RunWith({"search"});
    EXPECT_EQ(run.status, EXIT_SOME_FAILED);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "orvane-tickets: Search failed\n");
}

// A stream that takes nothing, as a full disk does.
class FullStream : public std::streambuf
{
protected:
    // Overflow answers eof and xsputn accepts nothing, so every write fails and the ostream sets
    // badbit.
    int overflow(int) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(CommandLineTest, OutputThatCannotBeWrittenFailsTheRun)
{
    NexiloFake::Start(FoundServers());
    FullStream full;
    std::ostream out(&full);
    std::ostringstream err;
    const std::atomic<bool> stop(false);
    EXPECT_EQ(RunCommandLine(Exact({"search"}), CommandLineStreams{out, err}, stop), EXIT_SOME_FAILED);
    EXPECT_EQ(err.str(), "orvane-tickets: could not write standard output\n");
    // Even --version, which uses no library call, fails when its output cannot be written.
    EXPECT_EQ(RunCommandLine(Exact({"--version"}), CommandLineStreams{out, err}, stop), EXIT_SOME_FAILED);
}

TEST(CommandLineTest, WrongUsageNamesTheProblemAndShowsTheUsage)
{
    // The first error line of each case is checked exactly, and each must still be followed by
    // usage text that includes the create line.
    const std::pair<std::vector<wxString>, std::string> cases[] = {
        {{}, "orvane-tickets: name a command"},
        {{"publish"}, "orvane-tickets: unknown command publish"},
        {{"create"}, "orvane-tickets: create: name at least one server"},
        {{"create", "--jobs", "0", "127.0.0.1"}, "orvane-tickets: create: --jobs takes a number from 1 to 64, not 0"},
        {{"create", "--folder", "", "127.0.0.1"}, "orvane-tickets: create: --folder takes a folder, not an empty argument"},
        {{"search", "--format", "xml"}, "orvane-tickets: search: unexpected --format"},
    };
    for (const auto& [args, firstLine] : cases)
    {
        SCOPED_TRACE(firstLine);
        // An empty script: any library call would show up in Calls, and none may happen before the
        // usage is checked.
        NexiloFake::Start({});
        const Outcome run = RunWith(args);
        EXPECT_EQ(run.status, EXIT_WRONG_USAGE);
        EXPECT_EQ(run.out, "");
        // Only the text before the first newline is compared, since the usage text follows it.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), firstLine);
        EXPECT_NE(run.err.find("Usage: orvane-tickets create"), std::string::npos);
        EXPECT_TRUE(NexiloFake::Calls().empty());
    }
}
