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
};

// One call as received. Connections and sessions appear as "server#1",
// "lp#1", "resman#1" (in the order made), the address of a variable holding
// one as "&server#1", a released block by its label such as "lp.names[0]",
// output pointers as "out", null pointers as "null".
struct Call
{
    std::string operation;
    std::vector<std::string> arguments;
};

// Begins a test: forgets earlier calls, connections and blocks, and answers
// from script from now on.
void Start(Script script);

const std::vector<Call>& Calls();

// The operations called, in order, without the release operations.
std::vector<std::string> Operations();

// Labels of the blocks released, in order.
std::vector<std::string> Releases();

// Blocks handed out and not yet released.
std::size_t OutstandingBlocks();

// Misuses of the release operations: unknown or already released blocks,
// or a block released through the wrong operation.
const std::vector<std::string>& ReleaseErrors();

// Connections and sessions made and not yet released.
std::size_t OpenHandles();

} // namespace NexiloFake
