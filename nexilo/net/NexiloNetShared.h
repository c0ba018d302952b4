// What the stand-in library's connections and its discovery share: the
// guard at the C boundary, the remote-host setting, reply status, copies of
// texts handed out (in the system's code page on Windows), and the network
// counters of NexiloNetStats.h.
#pragma once

#include "NexiloNetStats.h"
#include "nexilo10.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace NexiloNet
{

using Json = nlohmann::json;

// Runs one operation so that no exception leaves the C interface.
template <typename Operation>
int32_t Guarded(Operation operation)
{
    try
    {
        return operation();
    }
    catch (const std::bad_alloc&)
    {
        return NEXILO_RESULT_OUT_OF_MEMORY;
    }
    catch (...)
    {
        return NEXILO_RESULT_PROTOCOL_ERROR;
    }
}

// True when NEXILO_ALLOW_REMOTE_HOSTS is "1": hosts outside loopback may be reached.
bool RemoteHostsAllowed();

void CountConnectAttempt();
void RecordConnectFailure(int error);

// The status of a reply, or nothing when it is not a reply at all.
std::optional<int32_t> StatusOf(const Json& reply);

// A text of a reply as the C interface can hand it out: a JSON string
// without NUL bytes. Nothing otherwise; a NUL would cut the text short, so
// two names could become one.
std::optional<std::string> ReadText(const Json& value);

// A server's text (UTF-8) as the library hands it out: unchanged on Linux;
// on Windows in the system's code page (CP_ACP), as the maker's library
// hands out its texts, every character that the code page cannot hold
// becoming the code page's default character ("?" in Windows-1252).
std::string HandedOutText(const std::string& text);

// Texts handed out through the C interface, as HandedOutText makes them,
// released with nexilo_free; null when memory ran out.
char* CopyText(const std::string& text);
// The C form of texts, null when memory ran out (nothing left allocated).
char** CopyTexts(const std::vector<std::string>& texts);
void FreeTexts(char** texts, std::size_t count);

} // namespace NexiloNet
