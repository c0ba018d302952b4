// One network search for print servers through the access library, driven
// to its end without a window: started, polled every 100 ms with its
// progress told, stopped on request, and the servers it found read. The
// Search dialog's worker thread and the command line both run it.
#pragma once

#include <wx/string.h>

#include <functional>
#include <vector>

// One found print server, in the column order of the results list.
struct DiscoveredServer
{
    wxString name;
    wxString deviceName;
    wxString ipAddress;
};

enum class DiscoveryEnd
{
    Finished, // the library has delivered its result
    Stopped,  // the caller asked the search to stop
    Refused,  // the library refused the range given (start and end) as an invalid
              // argument: for plain addresses in order, one too large for it
    Failed    // the library could not start the search or failed it while it ran
};

struct DiscoveryHooks
{
    // Each poll's progress, 1 to 100 percent (0 % is not told).
    std::function<void(int percent)> progress;
    // Asked before each wait; true stops the search: told once, before the
    // library's request is cancelled.
    std::function<bool()> stopRequested;
    std::function<void()> stopping;
    // Told once when the search finished or failed, after its servers were
    // appended and before the library's request and result are released, so
    // that a waiting window learns of the end without waiting for the clean-up.
    std::function<void(DiscoveryEnd)> ended;
    // Waits between polls.
    std::function<void(int milliseconds)> sleep;
};

// Why a search ended without its servers, translated, for the command line
// and the Search dialog alike; empty where the end itself says all.
wxString DiscoveryEndReason(DiscoveryEnd end);

// start and end are the range texts for the library, both null for the
// automatic search. The servers are appended to found only when the search
// finished.
DiscoveryEnd RunDiscovery(const char* start, const char* end, const DiscoveryHooks& hooks,
                          std::vector<DiscoveredServer>& found);
