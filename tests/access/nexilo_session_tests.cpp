// Nexilo against the scripted library: arguments and order of the library
// calls, the log lines, the name filters, and that every block the library
// hands out is given back.
#include "AccessTestSupport.h"
#include "LibraryText.h"
#include "NexiloFake.h"
#include "ParseXML.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using NexiloFake::Attributes;
using NexiloFake::Entry;
using NexiloFake::Script;
using Lines = std::vector<std::string>;
using Names = std::vector<std::wstring>;

namespace
{

// The configured password; the tests check it reaches ZELM_connect3 as the fourth argument and
// never appears in the log.
const char* const PASSWORD = "fake-password-0123";

// Each test runs against a freshly started fake with an empty script, Nexilo's shared state reset
// and a new log capture; TearDown fails the test on any release error the fake recorded.
class NexiloSessionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Loaded before anything connects, since ConnectToCalvex passes the configured password.
        LoadConfiguration(std::string(PASSWORD));
        // The last error code and the UTF-8 flag and version are read without a Nexilo instance,
        // so they are reset here and again per case in the loops below.
        NexiloTestAccess::Reset();
        NexiloFake::Start(Script());
        m_log.emplace();
    }

    void TearDown() override
    {
        m_log.reset();
        EXPECT_TRUE(NexiloFake::ReleaseErrors().empty())
            << testing::PrintToString(NexiloFake::ReleaseErrors());
        // Restarting with an empty script leaves no scripted codes or entries to the next test.
        NexiloFake::Start(Script());
    }

    // Connects through the fake so that later calls have a handle.
    void Connect(Script script)
    {
        // The fake numbers the handles it hands out, so the connection made here shows as server#1
        // in the recorded arguments.
        NexiloFake::Start(std::move(script));
        // An ASSERT in this helper only returns from the helper; the calling test goes on after a
        // failed connect and its own checks then fail.
        ASSERT_TRUE(m_nexilo.ConnectToCalvex("10.0.0.7"));
    }

    // StringToWString logs a start and an end line per decoded name, so those are dropped to keep
    // expected logs independent of how many names a listing decodes.
    Lines LogLines() const { return m_log->LinesWithout("StringToWString"); }

    // Recorded calls count from 0 in order, the connect being call 0 wherever a test connected
    // first; at() throws if the call was never made.
    static std::vector<std::string> Arguments(std::size_t call)
    {
        return NexiloFake::Calls().at(call).arguments;
    }

    Nexilo m_nexilo;
    // Optional so a test can emplace a new capture mid-test and check only the lines after that
    // point.
    std::optional<LogCapture> m_log;
};

Script WithResults(std::map<std::string, std::vector<int32_t>> results)
{
    Script script;
    script.results = std::move(results);
    return script;
}

Entry Printer(const std::string& name)
{
    return Entry{name, Attributes{{"printer-state", std::string("idle")}}};
}

// Without isPublic the key is left out entirely, unlike an entry whose "is public?" value is null.
Entry Preset(const std::string& name, NexiloFake::Text isPublic)
{
    Attributes attributes{{"copies", std::string("1")}};
    if (isPublic)
        attributes.push_back({"is public?", *isPublic});
    return Entry{name, attributes};
}

// The releases of a listing: each entry's set and name, then both arrays.
std::vector<std::string> ListingReleases(const std::string& prefix, std::size_t count)
{
    std::vector<std::string> releases;
    for (std::size_t i = 0; i < count; ++i)
    {
        releases.push_back(prefix + ".sets[" + std::to_string(i) + "]");
        releases.push_back(prefix + ".names[" + std::to_string(i) + "]");
    }
    // For prefix "preset" and count 2: preset.sets[0], preset.names[0], preset.sets[1],
    // preset.names[1], preset.sets, preset.names.
    releases.insert(releases.end(), {prefix + ".sets", prefix + ".names"});
    return releases;
}

} // namespace

TEST_F(NexiloSessionTest, ConnectPassesTheArgumentsInOrderWithTheConfiguredPassword)
{
    EXPECT_TRUE(m_nexilo.ConnectToCalvex("192.168.4.20"));

    ASSERT_EQ(NexiloFake::Operations(), Lines{"ZELM_connect3"});
    // The fake writes the handle's out-parameter as "out" and the null last pointer as "0".
    EXPECT_EQ(Arguments(0), (Lines{"192.168.4.20", "admin", "JDF_client", PASSWORD, "0", "-1",
                                   "-1", "-1", "1", "0", "out", "0"}));
    EXPECT_NE(m_nexilo.GetServerHandle(), nullptr);
    EXPECT_EQ(LogLines(), (Lines{"[debug] Start Nexilo::ConnectToCalvex",
                                 "[debug] End Nexilo::ConnectToCalvex"}));
    EXPECT_EQ(m_log->Text().find(PASSWORD), std::string::npos);
}

TEST_F(NexiloSessionTest, FailedConnectKeepsTheCodeAndNoHandle)
{
    NexiloFake::Start(WithResults({{"ZELM_connect3", {NEXILO_RESULT_CONNECTION_FAILED}}}));

    EXPECT_FALSE(m_nexilo.ConnectToCalvex("10.0.0.7"));

    EXPECT_EQ(m_nexilo.GetServerHandle(), nullptr);
    EXPECT_EQ(NexiloTestAccess::LastErrorCode(), NEXILO_RESULT_CONNECTION_FAILED);
    // NEXILO_RESULT_CONNECTION_FAILED is logged as -9 and kept as the last error code, with no
    // handle stored.
    EXPECT_EQ(LogLines(), (Lines{"[debug] Start Nexilo::ConnectToCalvex",
                                 "[debug] ConnectToCalvex failed with error -9",
                                 "[debug] End Nexilo::ConnectToCalvex"}));
}

// The cause is logged as an error: the login cannot work without one.
TEST_F(NexiloSessionTest, WithoutConfiguredPasswordConnectsWithAnEmptyOneAndSaysSo)
{
    // Replaces the password SetUp loaded with none; the capture is restarted so the expected log
    // begins at the connect.
    LoadConfiguration(std::nullopt);
    m_log.emplace();

    m_nexilo.ConnectToCalvex("10.0.0.7");

    // Index 3 is the password, passed as an empty string.
    EXPECT_EQ(Arguments(0).at(3), "");
    EXPECT_EQ(LogLines(), (Lines{"[debug] Start Nexilo::ConnectToCalvex",
                                 "[err] No server password is configured in \"" +
                                     ParseXML::GetConfigurationPath().utf8_string() + "\".",
                                 "[debug] End Nexilo::ConnectToCalvex"}));
}

TEST_F(NexiloSessionTest, SecondConnectShutsDownAndDisconnectsTheFirst)
{
    ASSERT_TRUE(m_nexilo.ConnectToCalvex("10.0.0.7"));
    // The second connect shuts down and disconnects server#1 before connecting again, so one
    // handle stays open.
    ASSERT_TRUE(m_nexilo.ConnectToCalvex("10.0.0.8"));

    EXPECT_EQ(NexiloFake::Operations(),
              (Lines{"ZELM_connect3", "ZELM_nexiloShutdown", "INIT_disconnect", "ZELM_connect3"}));
    EXPECT_EQ(Arguments(1), (Lines{"server#1", "0"}));
    EXPECT_EQ(Arguments(2), (Lines{"server#1", "0"}));
    EXPECT_EQ(NexiloFake::OpenHandles(), 1u);
    // Shutdown and disconnect codes are logged at err level even when they are 0.
    EXPECT_EQ(LogLines(), (Lines{"[debug] Start Nexilo::ConnectToCalvex",
                                 "[debug] End Nexilo::ConnectToCalvex",
                                 "[debug] Start Nexilo::ConnectToCalvex",
                                 "[debug] Start Nexilo::Disconnect",
                                 "[err] ZELM_nexiloShutdown LastErrorCode = 0 ",
                                 "[err] INIT_disconnect LastErrorCode = 0 ",
                                 "[err] nexilo_unload() done",
                                 "[debug] End Nexilo::Disconnect",
                                 "[debug] End Nexilo::ConnectToCalvex"}));
}

TEST_F(NexiloSessionTest, DisconnectWithoutConnectionOnlyLogs)
{
    m_nexilo.Disconnect();

    EXPECT_TRUE(NexiloFake::Calls().empty());
    EXPECT_EQ(LogLines(),
              (Lines{"[debug] Start Nexilo::Disconnect", "[debug] NULL == m_pServerHandle"}));
}

TEST_F(NexiloSessionTest, DisconnectShutsDownFirstAndLogsBothCodes)
{
    Connect(WithResults({{"ZELM_nexiloShutdown", {-4}}, {"INIT_disconnect", {-7}}}));

    m_nexilo.Disconnect();

    EXPECT_EQ(NexiloFake::Operations(),
              (Lines{"ZELM_connect3", "ZELM_nexiloShutdown", "INIT_disconnect"}));
    EXPECT_EQ(m_nexilo.GetServerHandle(), nullptr);
    // Shutdown returned -4 and disconnect -7; the kept code is -4, and the handle is cleared and
    // none left open though both calls failed.
    EXPECT_EQ(NexiloTestAccess::LastErrorCode(), -4);
    EXPECT_EQ(NexiloFake::OpenHandles(), 0u);
    const Lines lines = LogLines();
    // The first two lines are the connect's start and end.
    EXPECT_EQ(Lines(lines.begin() + 2, lines.end()),
              (Lines{"[debug] Start Nexilo::Disconnect",
                     "[err] ZELM_nexiloShutdown LastErrorCode = -4 ",
                     "[err] INIT_disconnect LastErrorCode = -7 ", "[err] nexilo_unload() done",
                     "[debug] End Nexilo::Disconnect"}));
}

// Codes the two library checks return, the expected answer, the library calls after the connect,
// and the one line logged between start and end, empty for none.
struct ValidityCase
{
    int32_t handleIsValid;
    int32_t serverIsReady;
    bool valid;
    std::vector<std::string> calls;
    std::string line;
};

TEST_F(NexiloSessionTest, IsConnectionValidFollowsHandleAndServerState)
{
    // Only an invalid handle or CONNECTION_FAILED from INIT_serverIsReady makes the connection
    // invalid; a timeout still counts as valid, and an invalid handle skips the server check.
    const ValidityCase cases[] = {
        {NEXILO_RESULT_INVALID_HANDLE, 0, false, {"INIT_handleIsValid"},
         "[debug] IsConnectionValid::jobErr != NEXILO_RESULT_OK"},
        {0, NEXILO_RESULT_CONNECTION_FAILED, false, {"INIT_handleIsValid", "INIT_serverIsReady"},
         "[debug] IsConnectionValid::err == NEXILO_RESULT_CONNECTION_FAILED"},
        {0, NEXILO_RESULT_TIMEOUT, true, {"INIT_handleIsValid", "INIT_serverIsReady"}, ""},
        {0, 0, true, {"INIT_handleIsValid", "INIT_serverIsReady"}, ""},
    };
    for (const ValidityCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.handleIsValid << " " << c.serverIsReady);
        NexiloTestAccess::Reset();
        Connect(WithResults({{"INIT_handleIsValid", {c.handleIsValid}},
                        {"INIT_serverIsReady", {c.serverIsReady}}}));
        // Set before the call and checked after: IsConnectionValid leaves the last error code
        // untouched whatever the library returns.
        NexiloTestAccess::SetLastErrorCode(77);
        m_log.emplace();

        EXPECT_EQ(m_nexilo.IsConnectionValid(), c.valid);

        Lines calls = NexiloFake::Operations();
        EXPECT_EQ(Lines(calls.begin() + 1, calls.end()), c.calls);
        // Call 1 is INIT_handleIsValid, given the handle itself, whereas the feature list gets its
        // address.
        EXPECT_EQ(Arguments(1), (Lines{"server#1", "0"}));
        Lines expected{"[debug] Start Nexilo::IsConnectionValid"};
        if (!c.line.empty())
            expected.push_back(c.line);
        expected.push_back("[debug] End Nexilo::IsConnectionValid");
        EXPECT_EQ(LogLines(), expected);
        EXPECT_EQ(NexiloTestAccess::LastErrorCode(), 77);
    }
}

TEST_F(NexiloSessionTest, IsConnectionValidWithoutHandleCallsNothing)
{
    EXPECT_FALSE(m_nexilo.IsConnectionValid());

    EXPECT_TRUE(NexiloFake::Calls().empty());
    EXPECT_EQ(LogLines(), (Lines{"[debug] Start Nexilo::IsConnectionValid",
                                 "[debug] IsConnectionValid::NULL == m_pServerHandle",
                                 "[debug] End Nexilo::IsConnectionValid"}));
}

struct FeatureCase
{
    std::vector<std::pair<std::string, std::string>> features;
    bool capable;
    int32_t version;
};

TEST_F(NexiloSessionTest, Utf8CapabilityComesFromTheFeatureList)
{
    // The key matches in any case; a value that is not a number gives version 0; 2 and above is
    // capable, 1 is not; with two UTF8_VERSION entries the higher is recorded in both orders
    // ({1,5} gives 5, {4,1} gives 4).
    const FeatureCase cases[] = {
        {{{"UTF8_VERSION", "1"}}, false, 1},
        {{{"UTF8_VERSION", "2"}}, true, 2},
        {{{"PAGE_LIMIT", "9"}, {"utf8_version", "3"}}, true, 3},
        {{{"UTF8_VERSION", "two"}}, false, 0},
        {{{"UTF8_VERSION", "1"}, {"UTF8_VERSION", "5"}}, true, 5},
        {{{"UTF8_VERSION", "4"}, {"UTF8_VERSION", "1"}}, true, 4},
        {{{"PAGE_LIMIT", "9"}}, false, 0},
    };
    for (const FeatureCase& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.features));
        NexiloTestAccess::Reset();
        Script script;
        script.features = c.features;
        Connect(script);
        m_log.emplace();

        EXPECT_EQ(m_nexilo.GetCalvexUTF8Capable(), c.capable);

        EXPECT_EQ(NexiloTestAccess::Utf8Version(), c.version);
        EXPECT_EQ(Arguments(1).at(0), "&server#1");
        // The feature list block is given back before returning.
        EXPECT_EQ(NexiloFake::OutstandingBlocks(), 0u);
        EXPECT_EQ(LogLines(), (Lines{"[debug] Start Nexilo::GetCalvexUTF8Capable",
                                     "[debug] End Nexilo::GetCalvexUTF8Capable"}));
    }
}

TEST_F(NexiloSessionTest, Utf8CapabilityOnceReportedIsNeverReset)
{
    Script script;
    script.features = {{"UTF8_VERSION", "2"}};
    Connect(script);
    ASSERT_TRUE(m_nexilo.GetCalvexUTF8Capable());
    script.features = {{"UTF8_VERSION", "1"}};
    Connect(script);

    // The second server reports version 1: the call answers false and records 1, yet the shared
    // capable flag stays true from the first connection.
    EXPECT_FALSE(m_nexilo.GetCalvexUTF8Capable());

    EXPECT_TRUE(NexiloTestAccess::Utf8Capable());
    EXPECT_EQ(NexiloTestAccess::Utf8Version(), 1);
}

TEST_F(NexiloSessionTest, FailedFeatureListAnswersFalseWithoutEndLine)
{
    Script script = WithResults({{"FEAT_getFeatureList", {NEXILO_RESULT_CONNECTION_FAILED}}});
    script.features = {{"UTF8_VERSION", "2"}};
    Connect(script);
    m_log.emplace();

    // A failed feature list returns early: false, its code kept, nothing to release and no End
    // line.
    EXPECT_FALSE(m_nexilo.GetCalvexUTF8Capable());

    EXPECT_EQ(NexiloTestAccess::LastErrorCode(), NEXILO_RESULT_CONNECTION_FAILED);
    EXPECT_TRUE(NexiloFake::Releases().empty());
    EXPECT_EQ(LogLines(), Lines{"[debug] Start Nexilo::GetCalvexUTF8Capable"});
}

// The names and attribute values of the listings are decoded by the
// system's one decoder of the library's texts (library_text_tests).
TEST(StringToWStringTest, DecodesAsTheLibrarysTextsAreDecoded)
{
    // Besides the UTF-8 bytes of "é", the inputs hold lone bytes above 0x7F that are not valid
    // UTF-8, which both functions must decode alike.
    for (const std::string narrow : {"", "Office", "Caf\xC3\xA9 Flyer", "Caf\xE9", "Proof \x96 A3"})
        EXPECT_EQ(StringToWString(narrow), DecodeLibraryText(narrow)) << testing::PrintToString(narrow);
}

TEST_F(NexiloSessionTest, StringToWStringLogsEveryCall)
{
    StringToWString("Office");

    EXPECT_EQ(m_log->Lines(),
              (Lines{"[debug] Start StringToWString", "[debug] End StringToWString"}));
}

TEST_F(NexiloSessionTest, VirtualPrinterNamesAreFilteredInTheLibrarysOrder)
{
    // The filter drops exactly "Office Hold", "Office Print", "Office Direct" and "Café Print" as
    // written; another case, an extra space, a prefix or a suffix keeps a name, and the duplicate
    // "Office" is kept twice, in the library's order.
    const std::pair<std::string, bool> table[] = {
        {"Office", true},          {"Office Hold", false},       {"Hold", true},
        {"Office Print", false},   {"Office Direct", false},     {"Office Direct2", true},
        {"Office hold", true},     {"Main Office Hold", true},   {"Proof", true},
        {"Office  Hold", true},    {"Office Hold ", true},       {"Caf\xC3\xA9 Print", false},
        {"Caf\xC3\xA9 Flyer", true}, {"Office", true},
    };
    Script script;
    Names expected;
    for (const auto& [name, kept] : table)
    {
        script.logicalPrinters.push_back(Printer(name));
        if (kept)
            expected.push_back(StringToWString(name));
    }
    NexiloFake::Start(script);
    // Starting with an entry shows the names are appended, not replacing what the vector held.
    Names names{L"earlier"};

    EXPECT_TRUE(m_nexilo.GetVirtualPrinterNames(names, L"10.0.0.7"));

    expected.insert(expected.begin(), L"earlier");
    EXPECT_EQ(names, expected);
    EXPECT_EQ(NexiloFake::OutstandingBlocks(), 0u);
    // All 14 entries are released, the dropped ones included.
    EXPECT_EQ(NexiloFake::Releases(), ListingReleases("lp", std::size(table)));
}

TEST_F(NexiloSessionTest, VirtualPrinterListingCallsAndLogsInOrderAndKeepsTheConnection)
{
    Script script;
    script.logicalPrinters = {Printer("Office")};
    NexiloFake::Start(script);
    Names names;

    EXPECT_TRUE(m_nexilo.GetVirtualPrinterNames(names, L"10.0.0.7"));

    EXPECT_EQ(NexiloFake::Operations(),
              (Lines{"ZELM_connect3", "LP_openSession", "LP_enableHiddenLogicalPrinters",
                     "LP_getLogicalPrinterAttributesList", "LP_closeSession"}));
    // LP_openSession gets the server handle and hands out lp#1; the later calls take that
    // session's address, with hidden printers enabled before the listing.
    EXPECT_EQ(Arguments(1), (Lines{"server#1", "out", "0"}));
    EXPECT_EQ(Arguments(2), (Lines{"&lp#1", "0"}));
    EXPECT_EQ(Arguments(3), (Lines{"&lp#1", "out", "out", "out", "0"}));
    EXPECT_EQ(NexiloFake::Calls().back().arguments, (Lines{"&lp#1", "0"}));
    // The listing leaves the server connection open for the presets that follow.
    EXPECT_EQ(NexiloFake::OpenHandles(), 1u);
    EXPECT_NE(m_nexilo.GetServerHandle(), nullptr);
    EXPECT_EQ(m_log->Lines(),
              (Lines{"[debug] Start Nexilo::GetVirtualPrinterNames",
                     "[debug] Start Nexilo::ConnectToCalvex",
                     "[debug] End Nexilo::ConnectToCalvex",
                     "[debug] GetVirtualPrinterNames - LP_openSession = SUCCESS",
                     "[debug] GetVirtualPrinterNames - LP_enableHiddenLogicalPrinters = 0",
                     "[debug] GetVirtualPrinterNames - LP_getLogicalPrinterAttributesList = SUCCESS",
                     "[debug] Start StringToWString", "[debug] End StringToWString",
                     "[debug] GetVirtualPrinterNames - attr - nexilo_free",
                     "[debug] GetVirtualPrinterNames - names - nexilo_free",
                     "[debug] GetVirtualPrinterNames - LP_closeSession - returns 0",
                     "[debug] End Nexilo::GetVirtualPrinterNames"}));
}

TEST_F(NexiloSessionTest, UnreachableServerGivesFalseAndNoLogicalPrinterCalls)
{
    NexiloFake::Start(WithResults({{"ZELM_connect3", {NEXILO_RESULT_CONNECTION_FAILED}}}));
    Names names;

    EXPECT_FALSE(m_nexilo.GetVirtualPrinterNames(names, L"10.0.0.7"));

    EXPECT_TRUE(names.empty());
    // A failed connect ends the listing with false before any LP_ call.
    EXPECT_EQ(NexiloFake::Operations(), Lines{"ZELM_connect3"});
    EXPECT_EQ(LogLines(), (Lines{"[debug] Start Nexilo::GetVirtualPrinterNames",
                                 "[debug] Start Nexilo::ConnectToCalvex",
                                 "[debug] ConnectToCalvex failed with error -9",
                                 "[debug] End Nexilo::ConnectToCalvex",
                                 "[debug] GetVirtualPrinterNames - Failed",
                                 "[debug] End Nexilo::GetVirtualPrinterNames"}));
}

TEST_F(NexiloSessionTest, ServerTextKeepsTheLowEightBitsOfEachCharacter)
{
    Names names;

    m_nexilo.GetVirtualPrinterNames(names, L"host\u0141\u00E9");

    EXPECT_EQ(Arguments(0).at(0), "hostA\xE9");
}

// The step to fail, its code, the library calls after the connect, and the log line expected just
// before the close line, empty for none.
struct StepFailure
{
    std::string operation;
    int32_t code;
    std::vector<std::string> calls;
    std::string lastLine;
};

TEST_F(NexiloSessionTest, FailedLogicalPrinterStepStillClosesAndReturnsTrue)
{
    // Each failure skips the steps after it but LP_closeSession is still called; a failed listing
    // writes no SUCCESS line, so the enable line comes just before the close line.
    const StepFailure failures[] = {
        {"LP_openSession", -9, {"LP_openSession", "LP_closeSession"}, ""},
        {"LP_enableHiddenLogicalPrinters", -3,
         {"LP_openSession", "LP_enableHiddenLogicalPrinters", "LP_closeSession"},
         "[debug] GetVirtualPrinterNames - LP_enableHiddenLogicalPrinters = -3"},
        {"LP_getLogicalPrinterAttributesList", -11,
         {"LP_openSession", "LP_enableHiddenLogicalPrinters",
          "LP_getLogicalPrinterAttributesList", "LP_closeSession"},
         "[debug] GetVirtualPrinterNames - LP_enableHiddenLogicalPrinters = 0"},
    };
    for (const StepFailure& f : failures)
    {
        SCOPED_TRACE(f.operation);
        NexiloTestAccess::Reset();
        Script script = WithResults({{f.operation, {f.code}}, {"LP_closeSession", {-13}}});
        script.logicalPrinters = {Printer("Office")};
        NexiloFake::Start(script);
        m_log.emplace();
        Names names;

        // True whichever step failed; only a failed connect makes the listing false.
        EXPECT_TRUE(m_nexilo.GetVirtualPrinterNames(names, L"10.0.0.7"));

        EXPECT_TRUE(names.empty());
        Lines calls = NexiloFake::Operations();
        EXPECT_EQ(Lines(calls.begin() + 1, calls.end()), f.calls);
        // The close's -13 is the code kept, replacing the failed step's code.
        EXPECT_EQ(NexiloTestAccess::LastErrorCode(), -13);
        Lines lines = LogLines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[lines.size() - 2],
                  "[debug] GetVirtualPrinterNames - LP_closeSession - returns -13");
        if (!f.lastLine.empty())
        {
            EXPECT_EQ(lines[lines.size() - 3], f.lastLine);
        }
        EXPECT_EQ(NexiloFake::OutstandingBlocks(), 0u);
    }
}

TEST_F(NexiloSessionTest, OnlyPresetsWhosePublicValueIsExactlyLowerCaseYesAreListed)
{
    Script script;
    // Only entries with a name, a set, the exact key "is public?" and the exact value "yes" are
    // listed: "Yes", "yes ", a null value and "Is Public?" are not. These 11 entries give Proof
    // A3, Café Flyer and Proof A3 again, after "Office".
    script.presets = {
        Preset("Proof A3", std::string("yes")),
        Preset("Internal", std::string("no")),
        Preset("Shop", std::string("Yes")),
        Preset("Unmarked", std::nullopt),
        Preset("Blank", std::string("yes ")),
        Entry{"Null value", Attributes{{"is public?", std::nullopt}}},
        Entry{"Wrong case key", Attributes{{"Is Public?", std::string("yes")}}},
        Entry{std::nullopt, Attributes{{"is public?", std::string("yes")}}},
        Entry{"No set", std::nullopt},
        Preset("Caf\xC3\xA9 Flyer", std::string("yes")),
        Preset("Proof A3", std::string("yes")),
    };
    Connect(script);
    Names names{L"Office"};

    EXPECT_TRUE(m_nexilo.GetPresetNames(names));

    EXPECT_EQ(names, (Names{L"Office", L"Proof A3", DecodeLibraryText("Caf\xC3\xA9 Flyer"), L"Proof A3"}));
    EXPECT_EQ(NexiloFake::OutstandingBlocks(), 0u);
    EXPECT_EQ(NexiloFake::Operations(),
              (Lines{"ZELM_connect3", "RESMAN_openSession",
                     "RESMAN_getResourceWithSettingsInContainer", "RESMAN_closeSession"}));
    EXPECT_EQ(Arguments(1), (Lines{"server#1", "out", "0"}));
    // The presets are read from the container named "preset".
    EXPECT_EQ(Arguments(2), (Lines{"&resman#1", "preset", "out", "out", "out", "0"}));
    EXPECT_EQ(NexiloFake::Calls().back().arguments, (Lines{"&resman#1", "0"}));
}

TEST_F(NexiloSessionTest, PresetListingReleasesEveryEntryThenBothArrays)
{
    Script script;
    script.presets = {Preset("A", std::string("yes")), Preset("B", std::string("no"))};
    Connect(script);
    Names names;

    EXPECT_TRUE(m_nexilo.GetPresetNames(names));

    // Both entries are released, the one not listed too.
    EXPECT_EQ(NexiloFake::Releases(), ListingReleases("preset", 2));
    EXPECT_EQ(LogLines(), (Lines{"[debug] Start Nexilo::ConnectToCalvex",
                                 "[debug] End Nexilo::ConnectToCalvex",
                                 "[debug] Start Nexilo::GetPresetNames",
                                 "[debug] GetPresetNames - RESMAN_closeSession - returns 0",
                                 "[debug] End Nexilo::GetPresetNames"}));
}

TEST_F(NexiloSessionTest, EmptyPresetListingAppendsNothingAndSucceeds)
{
    Connect(Script());
    Names names;

    EXPECT_TRUE(m_nexilo.GetPresetNames(names));

    EXPECT_TRUE(names.empty());
    // With no entries only the two arrays are released, and the call still succeeds.
    EXPECT_EQ(NexiloFake::Releases(), (Lines{"preset.sets", "preset.names"}));
}

TEST_F(NexiloSessionTest, PresetsWithoutHandleFailAndCallNothing)
{
    Names names;

    EXPECT_FALSE(m_nexilo.GetPresetNames(names));

    EXPECT_TRUE(NexiloFake::Calls().empty());
    // Without a handle the code becomes NEXILO_RESULT_INVALID_HANDLE, pinned as -12 next.
    EXPECT_EQ(NexiloTestAccess::LastErrorCode(), NEXILO_RESULT_INVALID_HANDLE);
    EXPECT_EQ(NEXILO_RESULT_INVALID_HANDLE, -12);
    EXPECT_EQ(LogLines(), (Lines{"[debug] Start Nexilo::GetPresetNames",
                                 "[debug] Sever Handle NULL in Nexilo::GetPresetNames",
                                 "[debug] End Nexilo::GetPresetNames"}));
}

TEST_F(NexiloSessionTest, FailedLogicalPrinterCloseSkipsThePresetsButSucceeds)
{
    Script script = WithResults({{"LP_closeSession", {-13}}});
    script.presets = {Preset("Proof A3", std::string("yes"))};
    NexiloFake::Start(script);
    Names names;
    ASSERT_TRUE(m_nexilo.GetVirtualPrinterNames(names, L"10.0.0.7"));

    EXPECT_TRUE(m_nexilo.GetPresetNames(names));

    // After LP_closeSession returned -13 the preset call answers true yet lists nothing and makes
    // no RESMAN_ call: the last operation is still LP_closeSession.
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(NexiloFake::Operations().back(), "LP_closeSession");
}

TEST_F(NexiloSessionTest, FailedPresetSessionFailsWithoutClosing)
{
    Connect(WithResults({{"RESMAN_openSession", {-9}}}));
    Names names;

    EXPECT_FALSE(m_nexilo.GetPresetNames(names));

    // A session that never opened is not closed: false, -9 kept, no RESMAN_closeSession.
    EXPECT_EQ(NexiloFake::Operations(), (Lines{"ZELM_connect3", "RESMAN_openSession"}));
    EXPECT_EQ(NexiloTestAccess::LastErrorCode(), -9);
    const Lines lines = LogLines();
    EXPECT_EQ(Lines(lines.begin() + 2, lines.end()),
              (Lines{"[debug] Start Nexilo::GetPresetNames",
                     "[debug] Open Session Handle Failed, Nexilo::GetPresetNames",
                     "[debug] End Nexilo::GetPresetNames"}));
}

struct ListingFailure
{
    // The listing call's code and whether the fake hands out the names and sets arrays.
    int32_t code;
    bool namesArray;
    bool setsArray;
    std::vector<std::string> releases;
};

TEST_F(NexiloSessionTest, FailedOrIncompletePresetListingReleasesWhatCameAndCloses)
{
    // A failed call hands out nothing to release; a call that succeeds with one array missing
    // still fails, and only the array that came, with its entry, is released.
    const ListingFailure failures[] = {
        {NEXILO_RESULT_PROTOCOL_ERROR, true, true, {}},
        {NEXILO_RESULT_OK, false, true, {"preset.sets[0]", "preset.sets"}},
        {NEXILO_RESULT_OK, true, false, {"preset.names[0]", "preset.names"}},
    };
    for (const ListingFailure& f : failures)
    {
        SCOPED_TRACE(testing::Message() << f.code << f.namesArray << f.setsArray);
        NexiloTestAccess::Reset();
        Script script = WithResults({{"RESMAN_getResourceWithSettingsInContainer", {f.code}},
                                     {"RESMAN_closeSession", {-13}}});
        script.presets = {Preset("Proof A3", std::string("yes"))};
        script.presetNamesArray = f.namesArray;
        script.presetSetsArray = f.setsArray;
        Connect(script);
        m_log.emplace();
        Names names;

        EXPECT_FALSE(m_nexilo.GetPresetNames(names));

        EXPECT_TRUE(names.empty());
        EXPECT_EQ(NexiloFake::Operations().back(), "RESMAN_closeSession");
        // Unlike the logical printer listing, the kept code is the listing's, not the close's -13.
        EXPECT_EQ(NexiloTestAccess::LastErrorCode(), f.code);
        EXPECT_EQ(NexiloFake::Releases(), f.releases);
        EXPECT_EQ(NexiloFake::OutstandingBlocks(), 0u);
        EXPECT_EQ(LogLines(),
                  (Lines{"[debug] Start Nexilo::GetPresetNames",
                         "[debug] RESMAN_getResourceWithSettingsInContainer failed in "
                         "Nexilo::GetAllowedPresetList",
                         "[debug] GetPresetNames - RESMAN_closeSession - returns -13",
                         "[debug] End Nexilo::GetPresetNames"}));
    }
}

TEST(GetAttributeValueTest, FindsTheFirstExactKey)
{
    char key0[] = "is public?", key1[] = "Copies", key2[] = "is public?", key3[] = "empty";
    char value0[] = "yes", value1[] = "2", value2[] = "no";
    char* keys[] = {key0, key1, key2, key3};
    char* values[] = {value0, value1, value2, nullptr};
    // Four pairs, "is public?" twice with "yes" then "no", and a null value for "empty"; the last
    // field is the pair count.
    const NexiloAttributes set{keys, values, nullptr, nullptr, 4};
    Nexilo nexilo;

    // The first match wins, so "yes" and not the later "no".
    EXPECT_EQ(nexilo.GetAttributeValue(&set, "is public?"), "yes");
    EXPECT_EQ(nexilo.GetAttributeValue(&set, "Copies"), "2");
    // Keys match case-sensitively; a null value, a missing key and a null set all give an empty
    // string.
    EXPECT_EQ(nexilo.GetAttributeValue(&set, "copies"), "");
    EXPECT_EQ(nexilo.GetAttributeValue(&set, "empty"), "");
    EXPECT_EQ(nexilo.GetAttributeValue(&set, "absent"), "");
    EXPECT_EQ(nexilo.GetAttributeValue(nullptr, "is public?"), "");
}
