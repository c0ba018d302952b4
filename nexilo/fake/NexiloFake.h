// A scripted, in-process Nexilo library for unit tests. A test describes
// what the library returns, runs the code under test, and then reads which
// calls were made with which arguments and whether every block handed out
// was released through the right operation.
#pragma once

#include "nexilo_zelm.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace NexiloFake
{

// A text the library hands out; nullopt stands for a null pointer.
using Text = std::optional<std::string>;

struct Attribute
{
    std::string key;
    Text value;
};
using Attributes = std::vector<Attribute>;

// One entry of a listing; either half may be a null pointer.
struct Entry
{
    Text name;
    std::optional<Attributes> attributes;
};

// One server record of a discovery result. The record's device count is
// deviceCount when set (0 or negative allowed), else the number of names;
// deviceArray false hands out a null device-name array.
struct DiscoveredServer
{
    Text ipAddress;
    Text name;
    std::vector<std::string> deviceNames{};
    std::optional<int32_t> deviceCount{};
    bool deviceArray = true;
};

// How a started discovery behaves. DISCOV_getCalvexList answers with the
// code scripted in Script::results (default 0, started); any other code
// starts nothing and hands nothing out.
struct Discovery
{
    // What successive NB_checkTicket calls store into the caller's float:
    // call n (from 1) stores progress[n - 1], the last entry once the list
    // is used up; nullopt (or an empty list) leaves the float untouched.
    std::vector<std::optional<float>> progress{};
    // The NB_checkTicket call (from 1) that writes the result array pointer
    // and count into the variables given to DISCOV_getCalvexList; until then
    // they stay as the caller set them. 0: never.
    std::size_t resultAtPoll = 1;
    std::vector<DiscoveredServer> servers{};
    // false: the result array pointer written is null.
    bool listArray = true;
    // The count written; unset: the number of servers.
    std::optional<int32_t> count{};
};

struct Script
{
    // Codes returned by successive calls of an operation, by its name;
    // calls beyond the list succeed.
    std::map<std::string, std::vector<int32_t>> results{};
    std::vector<std::pair<std::string, std::string>> features{};
    std::vector<Entry> logicalPrinters{};
    std::vector<Entry> presets{};
    // false: a successful preset listing hands out a null array instead.
    bool presetNamesArray = true;
    bool presetSetsArray = true;
    Discovery discovery{};
};

// One call as received. Connections, sessions and discovery tickets appear
// as "server#1", "lp#1", "resman#1", "ticket#1" (in the order made), the
// address of a variable holding one as "&server#1" ("&null" for a ticket
// cleared by NB_zero), a released block by its label such as "lp.names[0]"
// or "discov.list", output pointers as "out", null pointers as "null".
// DISCOV_getCalvexList records its texts as given ("null" for none) and
// DISCOV_freeDiscoveredCalvexExList the list's label and the count passed.
struct Call
{
    std::string operation;
    std::vector<std::string> arguments;
};

// Begins a test: forgets earlier calls, connections and blocks, and answers
// from script from now on. Every operation and query of the fake may be
// called from any thread; they take turns.
void Start(Script script);

std::vector<Call> Calls();

// The operations called, in order, without nexilo_free and
// freeNexiloAttributes (DISCOV_freeDiscoveredCalvexExList is listed).
std::vector<std::string> Operations();

// Labels of the blocks released, in order, a discovery result included.
std::vector<std::string> Releases();

// Blocks handed out and not yet released.
std::size_t OutstandingBlocks();

// Misuses of the release operations: unknown or already released blocks,
// a block released through the wrong operation, or a discovery result freed
// with another count than it was handed out with.
std::vector<std::string> ReleaseErrors();

// Connections, sessions and discovery tickets made and not yet released
// (NB_destroy releases a ticket).
std::size_t OpenHandles();

} // namespace NexiloFake
