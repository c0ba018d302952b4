// calvex-sim's data file and its answers, without sockets.
#include "BuildPaths.h"
#include "SimData.h"
#include "SimProtocol.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace
{

// One server with only the fields the parser requires, plus a hidden printer whose single
// attribute is null; every other setting is left for the parser to fill in.
const char* const MINIMAL =
    R"({"servers":[{"address":"127.0.0.9","name":"S","login":{"password":"pw"},
        "printers":[{"name":"P","hidden":true,"attributes":{"k":null}}]}]})";

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void. On a parse failure the test is marked failed with the parser's reason and gets a default
// SimServer, so the caller's own checks still run.
SimServer Minimal()
{
    std::string error;
    auto servers = ParseSimData(MINIMAL, error);
    EXPECT_TRUE(servers) << error;
    return servers ? servers->at(0) : SimServer();
}

// Parses the payload with exceptions on, so use it only where a JSON reply is certain. The
// connection is shared by reference, so login state and the request count carry over from call to
// call.
nlohmann::json Reply(const SimServer& server, SimConnection& connection, const std::string& request)
{
    return nlohmann::json::parse(AnswerRequest(server, connection, request).payload);
}

} // namespace

TEST(SimDataTest, MinimalServerTakesTheDefaults)
{
    const SimServer server = Minimal();

    EXPECT_EQ(server.user, "admin");
    EXPECT_EQ(server.client, "JDF_client");
    EXPECT_EQ(server.password, "pw");
    EXPECT_TRUE(server.presets.empty());
    ASSERT_EQ(server.printers.size(), 1u);
    EXPECT_TRUE(server.printers[0].hidden);
    // The null attribute is kept as an attribute at index 0 with an empty value; it is not
    // dropped.
    EXPECT_FALSE(server.printers[0].attributes.at(0).value);
    EXPECT_EQ(server.faults.malformedKind, "garbage");
    EXPECT_EQ(server.limits.idleTimeoutMs, 30000);
    EXPECT_EQ(server.limits.maxConnections, 64);
}

TEST(SimDataTest, LimitsAreRead)
{
    std::string error;
    const auto servers = ParseSimData(
        R"({"servers":[{"address":"127.0.0.9","name":"S","login":{"password":"pw"},
            "limits":{"idleTimeoutMs":250,"maxConnections":3}}]})",
        error);

    ASSERT_TRUE(servers) << error;
    EXPECT_EQ(servers->at(0).limits.idleTimeoutMs, 250);
    EXPECT_EQ(servers->at(0).limits.maxConnections, 3);
}

TEST(SimDataTest, BrokenFilesAreRefusedWithAReason)
{
    // Each text breaks one rule: not JSON, no servers, a server without login, an unknown
    // malformedKind, a negative delayMs, a printer without a name, a zero idleTimeoutMs, a
    // negative maxConnections, and an idleTimeoutMs that is a string.
    const char* const broken[] = {
        "not json",
        R"({"servers":[]})",
        R"({"servers":[{"address":"127.0.0.9","name":"S"}]})",
        R"({"servers":[{"address":"127.0.0.9","name":"S","login":{"password":"pw"},
            "faults":{"malformedKind":"loud"}}]})",
        R"({"servers":[{"address":"127.0.0.9","name":"S","login":{"password":"pw"},
            "faults":{"delayMs":-1}}]})",
        R"({"servers":[{"address":"127.0.0.9","name":"S","login":{"password":"pw"},
            "printers":[{"hidden":true}]}]})",
        R"({"servers":[{"address":"127.0.0.9","name":"S","login":{"password":"pw"},
            "limits":{"idleTimeoutMs":0}}]})",
        R"({"servers":[{"address":"127.0.0.9","name":"S","login":{"password":"pw"},
            "limits":{"maxConnections":-1}}]})",
        R"({"servers":[{"address":"127.0.0.9","name":"S","login":{"password":"pw"},
            "limits":{"idleTimeoutMs":"30 s"}}]})",
    };
    for (const char* text : broken)
    {
        std::string error;
        EXPECT_FALSE(ParseSimData(text, error)) << text;
        // Refusing is not enough: every refusal must also give a non-empty reason.
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(SimDataTest, DemoDataLoads)
{
    std::string error;
    // The path is built from the source directory, so the test works from any working directory.
    const auto servers = LoadSimData(std::string(buildpaths::SourceDir()) + "/sim/demo/servers.json", error);

    ASSERT_TRUE(servers) << error;
    EXPECT_EQ(servers->size(), 3u);
}

TEST(SimProtocolTest, RequestsBeforeTheLoginAreRefusedAndEndTheConnection)
{
    const SimServer server = Minimal();
    SimConnection connection;

    // A fresh SimConnection has not logged in.
    const SimOutcome outcome = AnswerRequest(server, connection, R"({"op":"printers"})");

    EXPECT_EQ(nlohmann::json::parse(outcome.payload)["status"], -5);
    EXPECT_TRUE(outcome.close);
    // The summary has the form "<op> -> <status>".
    EXPECT_EQ(outcome.summary, "printers -> -5");
}

TEST(SimProtocolTest, HiddenPrintersOnlyOnRequestAndAttributesKeepNulls)
{
    const SimServer server = Minimal();
    SimConnection connection;
    // The later requests depend on this login, so the test stops here if the login fails.
    ASSERT_EQ(Reply(server, connection,
                    R"({"op":"login","user":"admin","client":"JDF_client","password":"pw","version":1})")
                  ["status"],
              0);

    // The only printer in MINIMAL is hidden, so a listing without hidden printers is empty.
    EXPECT_TRUE(Reply(server, connection, R"({"op":"printers","hidden":false})")["printers"].empty());
    // Attributes come back as [key, value] pairs with the null value kept, and the printer's
    // hidden flag is not part of the listing.
    EXPECT_EQ(Reply(server, connection, R"({"op":"printers","hidden":true})")["printers"],
              nlohmann::json::parse(R"([{"name":"P","attributes":[["k",null]]}])"));
    EXPECT_EQ(Reply(server, connection, R"({"op":"resources","container":"font"})")["status"], -13);
    // All four requests are counted, including the login and the refused resources request.
    EXPECT_EQ(connection.requests, 4);
}

// Requests whose fields have the wrong type, as found by fuzzing the request
// handling: each gets a reply, never an exception or undefined behaviour;
// the reply has an error status, except that a "hidden" that is not true
// may also give the listing without hidden printers. A login among them
// lets nobody in.
TEST(SimProtocolTest, WrongTypedFieldsAreAnsweredWithoutHiddenPrintersOrLogin)
{
    const SimServer server = Minimal();
    const std::string login =
        R"({"op":"login","user":"admin","client":"JDF_client","password":"pw","version":1})";
    const struct
    {
        // Whether to log in before sending the request, and also the login state the connection
        // must have afterwards.
        bool loggedIn;
        const char* request;
    } cases[] = {
        {false, R"({"op":1})"},
        {false, R"({"op":["login"]})"},
        {false, R"({"op":"login","user":7,"client":"JDF_client","password":"pw","version":1})"},
        {false, R"({"op":"login","user":"admin","client":null,"password":"pw","version":1})"},
        {false, R"({"op":"login","user":"admin","client":"JDF_client","password":{},"version":1})"},
        {false, R"({"op":"login","user":"admin","client":"JDF_client","password":"pw","version":"1"})"},
        {false, R"({"op":"login","user":"admin","client":"JDF_client","password":"pw","version":1e300})"},
        {true, R"({"op":"printers","hidden":"yes"})"},
        {true, R"({"op":"printers","hidden":1})"},
        {true, R"({"op":"resources","container":5})"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.request);
        SimConnection connection;
        if (c.loggedIn)
        {
            ASSERT_EQ(Reply(server, connection, login)["status"], 0);
        }
        SimOutcome outcome;
        ASSERT_NO_THROW(outcome = AnswerRequest(server, connection, c.request));
        // Parsing with exceptions off turns a non-JSON payload into a discarded value, so the next
        // assertion reports the payload instead of throwing.
        const nlohmann::json reply = nlohmann::json::parse(outcome.payload, nullptr, false);
        ASSERT_TRUE(reply.is_object() && reply.contains("status") && reply["status"].is_number_integer())
            << outcome.payload;
        // The only success allowed is a printer listing with no entries. MINIMAL's printer is
        // hidden, so an empty listing shows that no hidden printer was given out.
        const bool emptyListing =
            reply.contains("printers") && reply["printers"] == nlohmann::json::array();
        EXPECT_TRUE(reply["status"] != 0 || emptyListing) << outcome.payload;
        // A malformed login must not log the connection in, and a bad request after a login must
        // not log it out.
        EXPECT_EQ(connection.loggedIn, c.loggedIn);
    }
}

// A request is read only up to its 256th value, nested ones and the request
// itself included; one with more is refused as unreadable, however its
// values are spread.
TEST(SimProtocolTest, RequestsOfMoreThan256ValuesAreRefused)
{
    const SimServer server = Minimal();
    // Six values: the object and its five members.
    const std::string login =
        R"({"op":"login","user":"admin","client":"JDF_client","password":"pw","version":1)";
    // The login has six values and each added member adds one: 250 gives 256 values and is
    // accepted, 251 gives 257 and is refused.
    const auto members = [&](int count) {
        std::string text = login;
        for (int i = 0; i < count; ++i)
            text += ",\"m" + std::to_string(i) + "\":" + std::to_string(i);
        return text + "}";
    };
    // The member "m" adds one value per nesting level: 6 + 250 = 256 values, and 251 levels go one
    // over the limit.
    const auto nested = [&](int depth) {
        return login + ",\"m\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    const struct
    {
        std::string request;
        int status;
    } cases[] = {
        {members(250), 0},
        {members(251), -11},
        {nested(250), 0},
        {nested(251), -11},
    };
    for (const auto& c : cases)
    {
        // The requests are long, so the trace shows only their last 20 characters.
        SCOPED_TRACE(c.request.substr(c.request.size() - 20));
        SimConnection connection;

        const SimOutcome outcome = AnswerRequest(server, connection, c.request);

        EXPECT_EQ(nlohmann::json::parse(outcome.payload)["status"], c.status);
        // A refused request carries valid login members, yet it must not log the connection in.
        EXPECT_EQ(connection.loggedIn, c.status == 0);
    }
}
