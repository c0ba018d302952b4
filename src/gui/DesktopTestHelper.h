// For tests only: what OpenFolder would open, without a file browser.
#pragma once

#include <wx/string.h>

#include <functional>

namespace Platform
{

// Replaces the desktop launcher that OpenFolder uses. A launcher returns
// false when the folder does not exist. An empty function restores the
// desktop launcher.
using FolderLauncher = std::function<bool(const wxString& folder)>;
void SetFolderLauncher(FolderLauncher launcher);

} // namespace Platform
