/*
 * Runs a server discovery search on a worker thread and reports it to a dialog through queued
 * wxCommandEvents. Entry turns the thread into DiscoveryHooks: progress and stop notices become
 * EVT_DISCOVERY_PROGRESS, the end becomes EVT_DISCOVERY_DONE, and TestDestroy answers stop
 * requests. Post tags each event with the search number and drops it once the shared dialogEnabled
 * flag is false.
 */
#include "DiscoveryServerThread.h"

#include <wx/window.h>

wxDEFINE_EVENT(EVT_DISCOVERY_PROGRESS, wxCommandEvent);
wxDEFINE_EVENT(EVT_DISCOVERY_DONE, wxCommandEvent);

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
    DiscoveryHooks hooks;
    hooks.progress = [this](int percent) { Post(EVT_DISCOVERY_PROGRESS, percent); };
    hooks.stopRequested = [this] { return TestDestroy(); };
    hooks.stopping = [this] { Post(EVT_DISCOVERY_PROGRESS, DISCOVERY_STOPPED); };
    hooks.sleep = [](int milliseconds) { Sleep(milliseconds); };
    // A failed search must be told, or the dialog would wait for it forever.
    hooks.ended = [this](DiscoveryEnd end) {
        Post(EVT_DISCOVERY_DONE, end == DiscoveryEnd::Finished ? 0 : DISCOVERY_FAILED);
    };
    // Results go straight into the caller's vector, which must outlive this thread.
    RunDiscovery(m_start, m_end, hooks, *m_results);
    return 0;
}

void DiscoveryServerThread::Post(wxEventType type, int value)
{
    // Read on every post, so clearing the flag silences later progress and completion alike.
    if (!m_dialogEnabled)
        return;
    auto* event = new wxCommandEvent(type, 0);
    event->SetInt(value);
    event->SetExtraLong(m_search);
    // Queued for the GUI thread; the worker never touches the window itself.
    wxQueueEvent(m_dialog, event);
}
