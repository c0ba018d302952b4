// What the Search dialog's result list hands to other programs: the rows it
// shows, as a CSV file, and one server's address, on the clipboard.
#pragma once

#include "DiscoveryRun.h"
#include "SearchResultTable.h"

#include <wx/string.h>

#include <optional>
#include <vector>

// The servers of the rows, in their order. Rows without columns are left
// out, as the list leaves them out; a missing column is empty.
std::vector<DiscoveredServer> ServersOfRows(const std::vector<SearchResultRow>& rows);

// Writes the rows to path as a CSV file (see ServersCsvFile); an existing file is
// replaced only by a completely written one. None when written, else the
// message for the operator: the file and the system's reason.
std::optional<wxString> ExportRows(const wxString& path, const std::vector<SearchResultRow>& rows);

// The message when the list could not be written to path; systemError is
// the system's code (errno, or GetLastError on Windows).
wxString ExportFailedText(const wxString& path, unsigned long systemError);

// Puts text on the clipboard as plain text.
void CopyToClipboard(const wxString& text);
