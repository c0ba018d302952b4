// What the Search dialog's result list hands to other programs: the rows it
// shows, as a CSV file (ExportRows, in the core's ServerListExport.h), and
// one server's address, on the clipboard.
#pragma once

#include "ServerListExport.h"

#include <wx/string.h>

// Puts text on the clipboard as plain text.
void CopyToClipboard(const wxString& text);
