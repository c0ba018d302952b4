// One network search for print servers, run in the background for the
// Search dialog: it runs the discovery, posts its progress to the dialog and
// hands over the servers it found.
#pragma once

#include "DiscoveryRun.h"

#include <wx/event.h>
#include <wx/string.h>
#include <wx/thread.h>

#include <atomic>
#include <vector>

class wxWindow;

// The end of a search with the servers it found: the worker hands them over
// with the event, so that nothing is shared between the threads.
class DiscoveryDoneEvent : public wxCommandEvent
{
public:
    DiscoveryDoneEvent(long search, DiscoveryEnd end, std::vector<DiscoveredServer> servers);

    wxEvent* Clone() const override { return new DiscoveryDoneEvent(*this); }

    // Empty unless the search finished.
    const std::vector<DiscoveredServer>& Servers() const { return m_servers; }
    // How the search ended, for the reason of a failure.
    DiscoveryEnd End() const { return m_end; }

private:
    std::vector<DiscoveredServer> m_servers;
    DiscoveryEnd m_end;
};

// GetInt(): the progress in percent, or DISCOVERY_STOPPED.
wxDECLARE_EVENT(EVT_DISCOVERY_PROGRESS, wxCommandEvent);
// Posted once the search has ended, with the servers found; GetInt() is 0,
// or DISCOVERY_FAILED when the library refused the request or failed it
// while it ran (no servers then).
// Both carry the search's number in GetExtraLong().
wxDECLARE_EVENT(EVT_DISCOVERY_DONE, DiscoveryDoneEvent);

// An event table entry for EVT_DISCOVERY_DONE: func takes a DiscoveryDoneEvent&.
typedef void (wxEvtHandler::*DiscoveryDoneEventFunction)(DiscoveryDoneEvent&);
#define EVT_DISCOVERY_DONE_EVENT(func) \
    wx__DECLARE_EVT1(EVT_DISCOVERY_DONE, wxID_ANY, wxEVENT_HANDLER_CAST(DiscoveryDoneEventFunction, func))

constexpr int DISCOVERY_STOPPED = -21;
constexpr int DISCOVERY_FAILED = -22;

class DiscoveryServerThread : public wxThread
{
public:
    // start and end stay owned by the caller and must outlive the thread;
    // both null ask for the automatic search. Every event posted carries
    // search in GetExtraLong(), so the dialog can tell an earlier search's
    // late events from the current one's. dialogEnabled is the dialog's
    // enabled state, kept current by the GUI thread: progress is posted
    // only while it holds, and the worker never asks the window itself.
    // The end of the search is always posted: it carries the servers.
    DiscoveryServerThread(wxWindow* dialog, const char* start, const char* end, wxThreadKind kind,
                          long search, const std::atomic<bool>& dialogEnabled);

    // Asks the search to stop at its next poll; the caller then joins the
    // thread with Wait. (Delete would ask and join at once, but on Windows
    // it closes the thread's handle too, so that a Wait after it fails.)
    void RequestStop();

protected:
    ExitCode Entry() override;

private:
    void Post(wxCommandEvent* event);
    // Dropped while the dialog is disabled: a window is open over it, and
    // progress shown once it has closed would be stale.
    void PostProgress(int value);

    wxWindow* m_dialog;
    const char* m_start;
    const char* m_end;
    long m_search;
    const std::atomic<bool>& m_dialogEnabled;
    std::atomic<bool> m_stopRequested{false};
};
