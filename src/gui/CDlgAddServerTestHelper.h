// For tests only, and reachable only from SearchDialogTest (as leveldb's
// env_posix_test_helper.h): how a Search dialog creates its worker threads,
// so that a test can make the creation fail as the system may (no threads
// left).
#pragma once

#include <wx/thread.h>

#include <functional>

class CDlgAddServer;
class DiscoveryServerThread;
class SearchDialogTest;

class CDlgAddServerTestHelper
{
public:
    using ThreadCreator = std::function<wxThreadError(DiscoveryServerThread&)>;

private:
    friend class SearchDialogTest;

    // Called instead of the thread's Create() by this dialog, from its
    // first search on: set it before CreateControls.
    static void SetThreadCreator(CDlgAddServer& dialog, ThreadCreator create);
};
