// Fuzzes the stand-in library's reading of a server's replies. The input is
// the payload of one reply frame, read as every call of the library reads
// it: the status first, then the printer and preset listings and the
// features; and as a discovery reads an identity answer. A decoder returns
// nothing or exactly what the reply holds.
#include "FuzzSupport.h"
#include "NexiloNetDecode.h"
#include "NexiloNetShared.h"

#include <string>
#include <vector>

using NexiloNet::Json;

namespace
{

// A listing must hold one entry per array element, with its name and one
// attribute per pair.
void CheckListing(const Json& reply, const char* field)
{
    const auto listing = NexiloNet::ReadListing(reply, field);
    if (!listing)
        return;
    const Json& list = reply.at(field);
    FUZZ_CHECK(list.is_array() && listing->size() == list.size());
    std::vector<std::string> names;
    for (std::size_t i = 0; i < listing->size(); ++i)
    {
        FUZZ_CHECK((*listing)[i].name == list[i].at("name").get<std::string>());
        const Json attributes = list[i].value("attributes", Json::array());
        FUZZ_CHECK((*listing)[i].attributes.size() == attributes.size());
        names.push_back((*listing)[i].name);
    }
    // The names are handed out as C texts; every copy must be whole.
    char** copies = NexiloNet::CopyTexts(names);
    FUZZ_CHECK(copies != nullptr);
    for (std::size_t i = 0; i < names.size(); ++i)
        FUZZ_CHECK(std::string(copies[i]) == names[i].c_str());
    FUZZ_CHECK(copies[names.size()] == nullptr);
    NexiloNet::FreeTexts(copies, names.size());
}

void CheckFeatures(const Json& reply)
{
    const auto features = NexiloNet::ReadFeatures(reply);
    if (!features)
        return;
    FUZZ_CHECK(features->size() == reply.at("features").size());
    for (const auto& feature : *features)
        FUZZ_CHECK(feature.second.has_value());
}

void CheckIdentity(const std::string& payload, const std::optional<int32_t>& status)
{
    const auto server = NexiloNet::ReadIdentity(0x7F000001u, payload);
    if (!server)
        return;
    FUZZ_CHECK(status == 0);
    const Json reply = Json::parse(payload);
    FUZZ_CHECK(server->address == 0x7F000001u);
    FUZZ_CHECK(server->name == reply.at("name").get<std::string>());
    FUZZ_CHECK(server->devices.size() == reply.at("devices").size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string payload(reinterpret_cast<const char*>(data), size);
    // As the library's exchange reads a reply: no exceptions, and a reply
    // without an integer status is no reply.
    const Json reply = Json::parse(payload, nullptr, false);
    const std::optional<int32_t> status = NexiloNet::StatusOf(reply);
    if (status)
    {
        FUZZ_CHECK(reply.is_object());
        CheckListing(reply, "printers");
        CheckListing(reply, "resources");
        CheckFeatures(reply);
    }
    CheckIdentity(payload, status);
    return 0;
}
