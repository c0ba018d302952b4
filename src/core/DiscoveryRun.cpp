#include "DiscoveryRun.h"

#include "LibraryText.h"
#include "nexilo10.h"

#include <wx/intl.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

constexpr int POLL_INTERVAL_MS = 100;
// Polls that may read 100 % before the library has delivered a result.
constexpr int MAX_RETRIES = 10;

// The progress truncated toward zero; values no int can hold are clamped.
int WholePercent(float progress)
{
    if (std::isnan(progress))
        return 0;
    if (progress >= static_cast<float>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (progress <= static_cast<float>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(progress);
}

// A found server's text; nothing for a null pointer.
wxString ServerText(const char* text)
{
    return text ? wxString(DecodeLibraryText(text)) : wxString();
}

DiscoveryEnd PollUntilFinished(NexiloTicket& ticket, NexiloDiscoveredCalvex** const& list,
                               const int32_t& count, const DiscoveryHooks& hooks)
{
    int retries = 0;
    for (;;)
    {
        // The library may leave the float untouched: that reads as 1 %.
        float progress = 1.0f;
        const int32_t checked = NB_checkTicket(&ticket, &progress, nullptr, nullptr);
        const int percent = WholePercent(progress);

        if (hooks.stopRequested())
        {
            hooks.stopping();
            NB_cancel(&ticket);
            NB_block(&ticket);
            NB_destroy(&ticket);
            return DiscoveryEnd::Stopped;
        }
        // Only the stand-in's give-up ends a search: the maker's library
        // answers a running search with other codes that mean nothing.
        if (checked == NEXILO_RESULT_SEARCH_GIVEN_UP)
            return DiscoveryEnd::Failed;
        if (percent >= 100 && list && count != 0)
            return DiscoveryEnd::Finished;
        if (percent == 100)
        {
            if (list || count != 0 || retries == MAX_RETRIES)
                return DiscoveryEnd::Finished;
            ++retries;
        }
        // No progress yet is not told, but still waited for: polling at once
        // would keep a core busy while the first addresses are slow.
        if (percent != 0)
            hooks.progress(std::min(percent, 100));
        hooks.sleep(POLL_INTERVAL_MS);
    }
}

void AppendServers(NexiloDiscoveredCalvex** list, int32_t count, std::vector<DiscoveredServer>& found)
{
    if (!list)
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        const NexiloDiscoveredCalvex* server = list[i];
        if (!server)
            continue;
        const bool hasDevice = server->deviceCount > 0 && server->deviceNames;
        found.push_back({ServerText(server->name), hasDevice ? ServerText(server->deviceNames[0]) : wxString(),
                         ServerText(server->ipAddress)});
    }
}

} // namespace

wxString DiscoveryEndReason(DiscoveryEnd end)
{
    if (end == DiscoveryEnd::Refused)
        return _("more addresses than the access library searches at once");
    return wxString();
}

DiscoveryEnd RunDiscovery(const char* start, const char* end, const DiscoveryHooks& hooks,
                          std::vector<DiscoveredServer>& found)
{
    NexiloDiscoveredCalvex** list = nullptr;
    int32_t count = 0;
    NexiloTicket ticket{};
    const int32_t started = DISCOV_getCalvexList(6, 0, start, end, 0, 0, 0, &list, &count, &ticket);
    if (started != NEXILO_RESULT_OK)
    {
        const bool rangeRefused = started == NEXILO_RESULT_INVALID_ARGUMENT && start && end;
        const DiscoveryEnd refused = rangeRefused ? DiscoveryEnd::Refused : DiscoveryEnd::Failed;
        hooks.ended(refused);
        return refused;
    }

    const DiscoveryEnd result = PollUntilFinished(ticket, list, count, hooks);
    if (result != DiscoveryEnd::Stopped)
    {
        // A search that failed on the way has no results to trust.
        if (result == DiscoveryEnd::Finished)
            AppendServers(list, count, found);
        hooks.ended(result);
        NB_block(&ticket);
        NB_destroy(&ticket);
        NB_zero(&ticket);
    }
    if (list)
        DISCOV_freeDiscoveredCalvexExList(list, count, nullptr);
    return result;
}
