#include "DiscoveryServerThread.h"

#include <wx/window.h>

#include <algorithm>
#include <cmath>
#include <limits>

wxDEFINE_EVENT(EVT_DISCOVERY_PROGRESS, wxCommandEvent);
wxDEFINE_EVENT(EVT_DISCOVERY_DONE, wxCommandEvent);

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

wxString LocalText(const char* text)
{
    return text ? wxString(text, wxConvLocal) : wxString();
}

} // namespace

DiscoveryServerThread::DiscoveryServerThread(wxWindow* dialog, const char* start, const char* end,
                                             std::vector<DiscoveredServer>* results,
                                             wxThreadKind kind, long search,
                                             const std::atomic<bool>& dialogEnabled)
    : wxThread(kind), m_dialog(dialog), m_start(start), m_end(end), m_results(results),
      m_search(search), m_dialogEnabled(dialogEnabled)
{
}

wxThread::ExitCode DiscoveryServerThread::Entry()
{
    NexiloDiscoveredCalvex** list = nullptr;
    int32_t count = 0;
    NexiloTicket ticket{};
    if (DISCOV_getCalvexList(6, 0, m_start, m_end, 0, 0, 0, &list, &count, &ticket) != 0)
    {
        // Without this the dialog would wait for a search that never runs.
        Post(EVT_DISCOVERY_DONE, DISCOVERY_FAILED);
        return 0;
    }

    const SearchEnd end = PollUntilFinished(ticket, list, count);
    if (end != SearchEnd::Stopped)
    {
        // A search that failed on the way has no results to trust.
        if (end == SearchEnd::Finished)
            AppendResults(list, count);
        Post(EVT_DISCOVERY_DONE, end == SearchEnd::Finished ? 0 : DISCOVERY_FAILED);
        NB_block(&ticket);
        NB_destroy(&ticket);
        NB_zero(&ticket);
    }
    if (list)
        DISCOV_freeDiscoveredCalvexExList(list, count, nullptr);
    return 0;
}

DiscoveryServerThread::SearchEnd DiscoveryServerThread::PollUntilFinished(NexiloTicket& ticket,
                                              NexiloDiscoveredCalvex** const& list,
                                              const int32_t& count)
{
    int retries = 0;
    for (;;)
    {
        // The library may leave the float untouched: that reads as 1 %.
        float progress = 1.0f;
        const int32_t checked = NB_checkTicket(&ticket, &progress, nullptr, nullptr);
        const int percent = WholePercent(progress);

        if (TestDestroy())
        {
            Post(EVT_DISCOVERY_PROGRESS, DISCOVERY_STOPPED);
            NB_cancel(&ticket);
            NB_block(&ticket);
            NB_destroy(&ticket);
            return SearchEnd::Stopped;
        }
        // The library gave up on the search, for instance without sockets.
        if (checked != 0)
            return SearchEnd::Failed;
        if (percent >= 100 && list && count != 0)
            return SearchEnd::Finished;
        if (percent == 100)
        {
            if (list || count != 0 || retries == MAX_RETRIES)
                return SearchEnd::Finished;
            ++retries;
        }
        // No progress yet is not posted, but still waited for: polling at
        // once would keep a core busy while the first addresses are slow.
        if (percent != 0)
            Post(EVT_DISCOVERY_PROGRESS, std::min(percent, 100));
        Sleep(POLL_INTERVAL_MS);
    }
}

void DiscoveryServerThread::AppendResults(NexiloDiscoveredCalvex** list, int32_t count)
{
    if (!list)
        return;
    for (int32_t i = 0; i < count; ++i)
    {
        const NexiloDiscoveredCalvex* server = list[i];
        if (!server)
            continue;
        const bool hasDevice = server->deviceCount > 0 && server->deviceNames;
        m_results->push_back({LocalText(server->name),
                              hasDevice ? LocalText(server->deviceNames[0]) : wxString(),
                              LocalText(server->ipAddress)});
    }
}

void DiscoveryServerThread::Post(wxEventType type, int value)
{
    if (!m_dialogEnabled)
        return;
    auto* event = new wxCommandEvent(type, 0);
    event->SetInt(value);
    event->SetExtraLong(m_search);
    // Queued for the GUI thread; the worker never touches the window itself.
    wxQueueEvent(m_dialog, event);
}
