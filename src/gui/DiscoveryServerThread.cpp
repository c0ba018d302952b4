#include "DiscoveryServerThread.h"

#include <wx/window.h>

wxDEFINE_EVENT(EVT_DISCOVERY_PROGRESS, wxCommandEvent);
wxDEFINE_EVENT(EVT_DISCOVERY_DONE, DiscoveryDoneEvent);

DiscoveryDoneEvent::DiscoveryDoneEvent(long search, DiscoveryEnd end, std::vector<DiscoveredServer> servers)
    : wxCommandEvent(EVT_DISCOVERY_DONE, 0), m_servers(std::move(servers)), m_end(end)
{
    SetInt(end == DiscoveryEnd::Finished ? 0 : DISCOVERY_FAILED);
    SetExtraLong(search);
}

DiscoveryServerThread::DiscoveryServerThread(wxWindow* dialog, const char* start, const char* end,
                                             wxThreadKind kind, long search,
                                             const std::atomic<bool>& dialogEnabled)
    : wxThread(kind), m_dialog(dialog), m_start(start), m_end(end), m_search(search),
      m_dialogEnabled(dialogEnabled)
{
}

wxThread::ExitCode DiscoveryServerThread::Entry()
{
    std::vector<DiscoveredServer> found;
    DiscoveryHooks hooks;
    hooks.progress = [this](int percent) { PostProgress(percent); };
    hooks.stopRequested = [this] { return m_stopRequested || TestDestroy(); };
    hooks.stopping = [this] { PostProgress(DISCOVERY_STOPPED); };
    hooks.sleep = [](int milliseconds) { Sleep(milliseconds); };
    // A failed search must be told, or the dialog would wait for it forever.
    // The servers are complete when the end is told, and go with it.
    hooks.ended = [this, &found](DiscoveryEnd end) {
        Post(new DiscoveryDoneEvent(m_search, end, std::move(found)));
    };
    RunDiscovery(m_start, m_end, hooks, found);
    return 0;
}

void DiscoveryServerThread::RequestStop()
{
    m_stopRequested = true;
}

void DiscoveryServerThread::PostProgress(int value)
{
    if (!m_dialogEnabled)
        return;
    auto* event = new wxCommandEvent(EVT_DISCOVERY_PROGRESS, 0);
    event->SetInt(value);
    event->SetExtraLong(m_search);
    Post(event);
}

void DiscoveryServerThread::Post(wxCommandEvent* event)
{
    // Queued for the GUI thread; the worker never touches the window itself.
    wxQueueEvent(m_dialog, event);
}
