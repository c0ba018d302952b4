// How the stand-in library reads the JSON replies of a print server: the
// listings of printers and presets, the features, and the identity that a
// discovery asks for. Internal to nexilo_net; declared here so that fuzz
// targets reach the decoders without a server.
#pragma once

#include "NexiloNetShared.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace NexiloNet
{

// Name and value texts; a missing value is nothing.
using Pairs = std::vector<std::pair<std::string, std::optional<std::string>>>;

// One entry of a printer or preset listing.
struct Listed
{
    std::string name;
    Pairs attributes;
};

// Pairs of texts, the second one possibly null where nullValues allows;
// nothing when list is not such an array.
std::optional<Pairs> ReadPairs(const Json& list, bool nullValues);

// The entries of the array reply[field]; nothing when it is missing or any
// entry is malformed.
std::optional<std::vector<Listed>> ReadListing(const Json& reply, const char* field);

// The name and value pairs of a "features" reply, an object; values are never null.
std::optional<Pairs> ReadFeatures(const Json& reply);

// A server that answered a discovery's identity request.
struct FoundServer
{
    uint32_t address;
    std::string name;
    std::vector<std::string> devices;
};

// The server's name and device names from an identity reply's payload;
// nothing when the payload is not one.
std::optional<FoundServer> ReadIdentity(uint32_t address, std::string_view payload);

} // namespace NexiloNet
