// For tests only, and reachable only from MainDialogHarness (as leveldb's
// env_posix_test_helper.h): what OpenFolder would open, without a file
// browser.
#pragma once

#include <wx/string.h>

#include <functional>

class MainDialogHarness;

class DesktopTestHelper
{
public:
    // Returns false when the folder does not exist, as the desktop's does.
    using FolderLauncher = std::function<bool(const wxString& folder)>;

private:
    friend class MainDialogHarness;

    // Replaces the desktop launcher that OpenFolder uses; an empty function
    // restores it.
    static void SetFolderLauncher(FolderLauncher launcher);
};
