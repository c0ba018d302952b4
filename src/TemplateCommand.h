// The steps of "Create Template" after the server was reached, without a
// window: the virtual printers' tickets, the preset listing and the presets'
// tickets, with what each step met. The main dialog and the command line
// both run it, so both write the same tickets and the same log lines.
#pragma once

#include "TemplateReport.h"

#include <functional>
#include <string>
#include <vector>

class Nexilo;

struct TemplateRun
{
    TemplateOutcome outcome;
    int printerTickets = 0;
    int presetTickets = 0;
};

// printerNames are the names that Nexilo::GetVirtualPrinterNames listed
// over the open connection; presetNames receives the preset listing. Both
// are emptied again. The tickets go into <folder>/<server>/; folder is asked
// for before each list is written, as the main dialog logs each time it
// looks up its template folder.
TemplateRun WriteTemplates(Nexilo& nexilo, std::vector<std::wstring>& printerNames,
                           std::vector<std::wstring>& presetNames, const std::function<wxString()>& folder,
                           const wxString& server);

// 1: a well-formed dotted-quad IPv4 address; 0: four dotted numbers that
// are not one; 3: not of that form, so taken for a host name.
int ValidateServerAddress(const char* text);

// The words for a server that could not be reached, and for an empty entry.
wxString UnableToConnectText(const wxString& server);
// The words for a failed connection: the above, and below them the missing
// password when the configuration has none, since that alone fails a login.
wxString ConnectionFailureText(const wxString& server);
extern const char* const EMPTY_SERVER_TEXT;
