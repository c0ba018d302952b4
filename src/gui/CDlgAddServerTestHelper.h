// For tests only: how the Search dialog creates its worker threads, so that
// a test can make the creation fail as the system may (no threads left).
#pragma once

#include <wx/thread.h>

#include <functional>

class DiscoveryServerThread;

// Called instead of the thread's Create(); an empty function restores it.
void SetDiscoveryThreadCreator(std::function<wxThreadError(DiscoveryServerThread&)> create);
