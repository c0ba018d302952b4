#include "SimProtocol.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <iterator>

// Replies keep the order in which their members are written. Requests are
// read into sorted objects, as an order-keeping one searches its members for
// every key it inserts.
using Json = nlohmann::ordered_json;
using Request = nlohmann::json;

namespace
{

// The library's result codes as the simulator uses them.
constexpr int OK = 0;
constexpr int INVALID_ARGUMENT = -1;
constexpr int ACCESS_DENIED = -5;
constexpr int PROTOCOL_ERROR = -11;
constexpr int SERVER_ERROR = -13;

// Values a request may hold, nested ones included: a request needs a few, and
// reading stops at the first beyond, so that one request costs little work
// however many members it brings.
constexpr int MAX_REQUEST_VALUES = 256;

// Builds a request as nlohmann's own reader does, but fails at the value
// after MAX_REQUEST_VALUES.
class BoundedReader : public nlohmann::json_sax<Request>
{
public:
    explicit BoundedReader(Request& result) : m_dom(result, false) {}

    bool null() override { return Counted() && m_dom.null(); }
    bool boolean(bool value) override { return Counted() && m_dom.boolean(value); }
    bool number_integer(number_integer_t value) override
    {
        return Counted() && m_dom.number_integer(value);
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        return Counted() && m_dom.number_unsigned(value);
    }
    bool number_float(number_float_t value, const string_t& text) override
    {
        return Counted() && m_dom.number_float(value, text);
    }
    bool string(string_t& value) override { return Counted() && m_dom.string(value); }
    bool binary(binary_t& value) override { return Counted() && m_dom.binary(value); }
    bool start_object(std::size_t size) override { return Counted() && m_dom.start_object(size); }
    bool key(string_t& name) override { return m_dom.key(name); }
    bool end_object() override { return m_dom.end_object(); }
    bool start_array(std::size_t size) override { return Counted() && m_dom.start_array(size); }
    bool end_array() override { return m_dom.end_array(); }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& error) override
    {
        return m_dom.parse_error(position, token, error);
    }

private:
    bool Counted() { return ++m_values <= MAX_REQUEST_VALUES; }

    nlohmann::detail::json_sax_dom_parser<Request> m_dom;
    int m_values = 0;
};

// The request as JSON; discarded when it is not JSON or holds too many values.
Request ReadRequest(const std::string& text)
{
    Request request;
    BoundedReader reader(request);
    if (!Request::sax_parse(text, &reader))
        return Request(Request::value_t::discarded);
    return request;
}

bool IsText(const Request& value)
{
    return value.is_string();
}

// The fields a request may carry and the type each must have. A request that
// carries one of them with another type cannot be read and is answered with
// a protocol error, so that no field is read as a type it does not have.
struct FieldRule
{
    const char* name;
    bool (*fits)(const Request&);
};

const FieldRule FIELD_RULES[] = {
    {"op", IsText},
    {"user", IsText},
    {"client", IsText},
    {"password", IsText},
    {"container", IsText},
    {"version", [](const Request& value) { return value.is_number_integer(); }},
    {"hidden", [](const Request& value) { return value.is_boolean(); }},
};

bool Readable(const Request& request)
{
    return request.is_object() &&
           std::all_of(std::begin(FIELD_RULES), std::end(FIELD_RULES), [&](const FieldRule& rule) {
               const auto field = request.find(rule.name);
               return field == request.end() || rule.fits(*field);
           });
}

// The request's operation for the log: "?" when it has none that is a text.
std::string Operation(const Request& request)
{
    if (!request.is_object())
        return "?";
    const auto op = request.find("op");
    return op != request.end() && op->is_string() ? op->get<std::string>() : "?";
}

Json AttributesJson(const std::vector<SimAttribute>& attributes)
{
    Json list = Json::array();
    for (const SimAttribute& attribute : attributes)
        list.push_back({attribute.key, attribute.value ? Json(*attribute.value) : Json(nullptr)});
    return list;
}

Json EntriesJson(const std::vector<SimEntry>& entries, bool withHidden)
{
    Json list = Json::array();
    for (const SimEntry& entry : entries)
        if (withHidden || !entry.hidden)
            list.push_back({{"name", entry.name}, {"attributes", AttributesJson(entry.attributes)}});
    return list;
}

// Who the server is, asked by discoveries without a login.
Json Identity(const SimServer& server)
{
    return {{"status", OK}, {"name", server.name}, {"devices", server.devices}};
}

Json Login(const SimServer& server, SimConnection& connection, const Request& request)
{
    // Read as 64 bits so that no larger number wraps around to 1.
    if (request.value("version", std::int64_t{0}) != 1)
        return {{"status", INVALID_ARGUMENT}};
    const bool accepted = !server.faults.refuseLogin &&
                          request.value("user", std::string()) == server.user &&
                          request.value("client", std::string()) == server.client &&
                          request.value("password", std::string()) == server.password;
    connection.loggedIn = accepted;
    if (!accepted)
        return {{"status", ACCESS_DENIED}};
    return {{"status", OK}, {"server", server.name}};
}

Json Resources(const SimServer& server, const Request& request)
{
    if (request.value("container", std::string()) != "preset")
        return {{"status", SERVER_ERROR}};
    return {{"status", OK}, {"resources", EntriesJson(server.presets, true)}};
}

Json FeaturesJson(const SimServer& server)
{
    Json list = Json::array();
    for (const auto& [name, value] : server.features)
        list.push_back({name, value});
    return {{"status", OK}, {"features", list}};
}

// The reply to a well-formed request of a logged-in connection.
Json Serve(const SimServer& server, const std::string& op, const Request& request)
{
    if (op == "ready" || op == "logout")
        return {{"status", OK}};
    if (op == "features")
        return FeaturesJson(server);
    if (op == "printers")
        return {{"status", OK},
                {"printers", EntriesJson(server.printers, request.value("hidden", false))}};
    if (op == "resources")
        return Resources(server, request);
    return {{"status", PROTOCOL_ERROR}};
}

SimOutcome Malformed(const std::string& kind, const std::string& op)
{
    SimOutcome outcome;
    outcome.summary = op + " -> malformed " + kind;
    outcome.close = true;
    if (kind == "garbage")
    {
        outcome.action = SimAction::Garbage;
        outcome.payload = "\x01{not json";
    }
    else if (kind == "truncated")
        outcome.action = SimAction::Truncated;
    else if (kind == "oversized")
        outcome.action = SimAction::Oversized;
    else
    {
        outcome.payload = Json{{"status", OK}, {"server", 7}, {"features", "none"},
                               {"printers", {{"name", 7}}}, {"resources", {1, 2}}}
                              .dump();
        outcome.close = false;
    }
    return outcome;
}

} // namespace

SimOutcome AnswerRequest(const SimServer& server, SimConnection& connection,
                         const std::string& request)
{
    const int number = ++connection.requests;
    const Request parsed = ReadRequest(request);
    const std::string op = Operation(parsed);
    const SimFaults& faults = server.faults;
    if (faults.dropAfterRequests > 0 && number > faults.dropAfterRequests)
        return {SimAction::Drop, std::string(), op + " -> dropped", true};
    if (faults.malformedRequest == number)
        return Malformed(faults.malformedKind, op);

    Json reply;
    if (!Readable(parsed))
        reply = {{"status", PROTOCOL_ERROR}};
    else if (op == "login")
        reply = Login(server, connection, parsed);
    else if (op == "identity")
        reply = Identity(server);
    else if (!connection.loggedIn)
        reply = {{"status", ACCESS_DENIED}};
    else
        reply = Serve(server, op, parsed);

    SimOutcome outcome;
    const int status = reply.at("status").get<int>();
    outcome.payload = reply.dump();
    outcome.summary = op + " -> " + std::to_string(status);
    // A refused login, a request before the login (an identity request
    // included), an unreadable request and a logout end the connection.
    outcome.close = op == "logout" || !connection.loggedIn || status == PROTOCOL_ERROR;
    return outcome;
}
