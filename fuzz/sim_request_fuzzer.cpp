// Fuzzes calvex-sim's answers. The first input byte picks the server's fault
// switches; every following line is one request on a connection, and a new
// connection starts whenever an answer closes the old one. Every answer must
// be one of the protocol's: a reply with an integer status, a deliberate
// fault, or a dropped connection; hidden printers only for those who ask.
#include "FuzzSupport.h"
#include "SimProtocol.h"

#include <nlohmann/json.hpp>

#include <string>

using Json = nlohmann::json;

namespace
{

// Requests per input, so that a long input does not run for long.
constexpr int MAX_REQUESTS = 64;

const char* const MALFORMED_KINDS[] = {"garbage", "truncated", "oversized", "shape"};

SimEntry Entry(const std::string& name, bool hidden)
{
    return {name, hidden, {{"printer-state", "idle"}, {"is public?", "yes"}, {"note", std::nullopt}}};
}

SimServer ServerWithFaults(uint8_t switches)
{
    SimServer server;
    server.address = "127.0.0.21";
    server.name = "Calvex Fuzz Room";
    server.devices = {"Calvex Halden 9100"};
    server.password = "fuzz-password";
    server.features = {{"UTF8_VERSION", "2"}, {"JOB_PRESETS", "1"}};
    server.printers = {Entry("Office", false), Entry("Service Calibration", true)};
    server.presets = {Entry("Proof A3", false)};
    const int count = (switches >> 2) % 4 + 1;
    switch (switches % 4)
    {
    case 1:
        server.faults.refuseLogin = true;
        break;
    case 2:
        server.faults.dropAfterRequests = count;
        break;
    case 3:
        server.faults.malformedRequest = count;
        server.faults.malformedKind = MALFORMED_KINDS[(switches >> 4) % 4];
        break;
    }
    return server;
}

// True when the request leaves hidden printers out: no "hidden", or false.
bool WithoutHidden(const std::string& request)
{
    const Json parsed = Json::parse(request, nullptr, false);
    if (!parsed.is_object())
        return true;
    const auto hidden = parsed.find("hidden");
    return hidden == parsed.end() || *hidden == false;
}

void CheckReply(const std::string& request, const SimOutcome& outcome)
{
    const Json reply = Json::parse(outcome.payload, nullptr, false);
    FUZZ_CHECK(reply.is_object());
    FUZZ_CHECK(reply.contains("status") && reply["status"].is_number_integer());
    const auto printers = reply.find("printers");
    if (printers == reply.end() || !printers->is_array() || !WithoutHidden(request))
        return;
    for (const Json& printer : *printers)
        FUZZ_CHECK(!printer.is_object() || printer.find("name") == printer.end() ||
                   printer["name"] != "Service Calibration");
}

void CheckOutcome(const std::string& request, const SimOutcome& outcome)
{
    FUZZ_CHECK(!outcome.summary.empty());
    switch (outcome.action)
    {
    case SimAction::Reply:
        CheckReply(request, outcome);
        break;
    case SimAction::Drop:
        FUZZ_CHECK(outcome.close && outcome.payload.empty());
        break;
    case SimAction::Garbage:
        FUZZ_CHECK(Json::parse(outcome.payload, nullptr, false).is_discarded());
        break;
    case SimAction::Truncated:
    case SimAction::Oversized:
        FUZZ_CHECK(outcome.close);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const SimServer server = ServerWithFaults(input.Byte());
    SimConnection connection;
    for (int i = 0; i < MAX_REQUESTS && !input.Empty(); ++i)
    {
        const std::string request = input.Until('\n');
        const SimOutcome outcome = AnswerRequest(server, connection, request);
        CheckOutcome(request, outcome);
        if (outcome.close)
            connection = SimConnection();
    }
    return 0;
}
