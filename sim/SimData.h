// The simulated print servers of calvex-sim, as read from its data file.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct SimAttribute
{
    std::string key;
    std::optional<std::string> value;
};

struct SimEntry
{
    std::string name;
    bool hidden = false;
    std::vector<SimAttribute> attributes;
};

// Switches that make a server misbehave on purpose.
struct SimFaults
{
    bool refuseLogin = false;
    int delayMs = 0;
    // 0: never; otherwise the connection is dropped instead of answering
    // request number dropAfterRequests + 1.
    int dropAfterRequests = 0;
    // 0: never; otherwise request number malformedRequest gets a broken
    // reply of malformedKind: "garbage", "truncated", "oversized" or "shape".
    int malformedRequest = 0;
    std::string malformedKind = "garbage";
};

// What a server allows its clients, so that idle, slow or numerous clients
// cannot hold it.
struct SimLimits
{
    // A connection is closed when a whole request has not arrived within
    // this many ms of the connect or of the previous reply, or when the
    // client has not taken a reply within this time.
    int idleTimeoutMs = 30000;
    // With this many open, a new connection takes the place of the one idle
    // longest, or is closed as soon as it is accepted when none is idle.
    int maxConnections = 64;
};

struct SimServer
{
    std::string address;
    std::string name;
    std::vector<std::string> devices;
    std::string user = "admin";
    std::string client = "JDF_client";
    std::string password;
    std::vector<std::pair<std::string, std::string>> features;
    std::vector<SimEntry> printers;
    std::vector<SimEntry> presets;
    SimFaults faults;
    SimLimits limits;
};

// Reads the data file; on failure returns nothing and says why in error.
std::optional<std::vector<SimServer>> LoadSimData(const std::string& path, std::string& error);

// The same from the file's text.
std::optional<std::vector<SimServer>> ParseSimData(const std::string& text, std::string& error);
