/*
 * Turns the simulator's JSON data file into SimServer records: LoadSimData reads the whole file
 * and hands its text to ParseSimData, which reads each entry of "servers" through ReadServer and
 * its readers for entries, attributes, faults and limits. Absent optional keys keep the defaults
 * of SimData.h, while a missing required key, a wrong type or a value out of range throws;
 * ParseSimData catches it, so one bad server rejects the whole file and error holds the reason.
 */
#include "SimData.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sstream>

using Json = nlohmann::ordered_json;

namespace
{

// The only accepted values of malformedKind; ReadFaults throws for any other, including a
// differently cased one.
const std::string MALFORMED_KINDS[] = {"garbage", "truncated", "oversized", "shape"};

// Keys come out in the file's order, as ordered_json keeps it; a null value gives a key without
// value, and any other non-string throws.
std::vector<SimAttribute> ReadAttributes(const Json& object)
{
    std::vector<SimAttribute> attributes;
    for (const auto& [key, value] : object.items())
    {
        if (value.is_null())
            attributes.push_back({key, std::nullopt});
        else
            attributes.push_back({key, value.get<std::string>()});
    }
    return attributes;
}

std::vector<SimEntry> ReadEntries(const Json& server, const char* field)
{
    std::vector<SimEntry> entries;
    // A missing list is empty; every item needs a string "name", while hidden defaults to false
    // and attributes to none.
    for (const Json& item : server.value(field, Json::array()))
        entries.push_back({item.at("name").get<std::string>(), item.value("hidden", false),
                           ReadAttributes(item.value("attributes", Json::object()))});
    return entries;
}

SimFaults ReadFaults(const Json& faults)
{
    SimFaults read;
    read.refuseLogin = faults.value("refuseLogin", false);
    read.delayMs = faults.value("delayMs", 0);
    read.dropAfterRequests = faults.value("dropAfterRequests", 0);
    read.malformedRequest = faults.value("malformedRequest", 0);
    read.malformedKind = faults.value("malformedKind", std::string("garbage"));
    if (std::find(std::begin(MALFORMED_KINDS), std::end(MALFORMED_KINDS), read.malformedKind) ==
        std::end(MALFORMED_KINDS))
        throw std::invalid_argument("unknown malformedKind \"" + read.malformedKind + "\"");
    // Zero stays allowed, meaning no delay or never; a negative number rejects the file.
    if (read.delayMs < 0 || read.dropAfterRequests < 0 || read.malformedRequest < 0)
        throw std::invalid_argument("fault numbers must not be negative");
    return read;
}

SimLimits ReadLimits(const Json& limits)
{
    SimLimits read;
    // Absent limits keep SimLimits' defaults, 30000 ms and 64 connections; an explicit 0 is
    // refused like a negative value.
    read.idleTimeoutMs = limits.value("idleTimeoutMs", read.idleTimeoutMs);
    read.maxConnections = limits.value("maxConnections", read.maxConnections);
    if (read.idleTimeoutMs <= 0 || read.maxConnections <= 0)
        throw std::invalid_argument("limits must be positive");
    return read;
}

SimServer ReadServer(const Json& item)
{
    SimServer server;
    server.address = item.at("address").get<std::string>();
    server.name = item.at("name").get<std::string>();
    server.devices = item.value("devices", std::vector<std::string>());
    // The login object and its password are required; user and client fall back to "admin" and
    // "JDF_client".
    const Json login = item.at("login");
    server.user = login.value("user", server.user);
    server.client = login.value("client", server.client);
    server.password = login.at("password").get<std::string>();
    const Json features = item.value("features", Json::object());
    for (const auto& [name, value] : features.items())
        server.features.emplace_back(name, value.get<std::string>());
    server.printers = ReadEntries(item, "printers");
    server.presets = ReadEntries(item, "presets");
    server.faults = ReadFaults(item.value("faults", Json::object()));
    server.limits = ReadLimits(item.value("limits", Json::object()));
    return server;
}

} // namespace

std::optional<std::vector<SimServer>> ParseSimData(const std::string& text, std::string& error)
{
    try
    {
        const Json data = Json::parse(text);
        std::vector<SimServer> servers;
        for (const Json& item : data.at("servers"))
            servers.push_back(ReadServer(item));
        // A file whose "servers" list is empty fails like one without it.
        if (servers.empty())
            throw std::invalid_argument("no servers");
        return servers;
    }
    catch (const std::exception& failure)
    {
        error = failure.what();
        return std::nullopt;
    }
}

std::optional<std::vector<SimServer>> LoadSimData(const std::string& path, std::string& error)
{
    std::ifstream file(path);
    if (!file)
    {
        // An unreadable file is reported by its path, before any parsing.
        error = "cannot read " + path;
        return std::nullopt;
    }
    std::stringstream text;
    text << file.rdbuf();
    return ParseSimData(text.str(), error);
}
