// "Create Template" without a window: the server entry checked, the server
// reached, the tickets written and the outcome put into words. The main
// dialog and the command line both run it, so both write the same tickets
// and the same log lines and tell the same outcomes.
#pragma once

#include "TemplateReport.h"

#include <functional>
#include <string>
#include <vector>

class Nexilo;

struct TemplateRun
{
    TemplateOutcome outcome;
    // The ticket files written, one per name however often it was listed.
    int printerTickets = 0;
    int presetTickets = 0;
};

// 1: a well-formed dotted-quad IPv4 address; 0: four dotted numbers that
// are not one; 3: not of that form, so taken for a host name.
int ValidateServerAddress(const char* text);

// How one Create Template run ended.
enum class CreateEnd
{
    Refused,     // four dotted numbers that are no address: the server is not asked
    EmptyEntry,  // nothing to connect to
    Unreachable, // the connection or the listing of the virtual printers failed
    Reached      // the server was reached; what was written and what failed is in run
};

struct CreateHooks
{
    // The template folder, asked before each list is written and for the
    // report's folder (a second time when it lacks its separator).
    std::function<wxString()> folder;
    // Brackets the connection and the printers' listing: true before, false after.
    std::function<void(bool reaching)> reaching = [](bool) {};
    // A text from the entry or the folder as the message shows it.
    std::function<wxString(const wxString&)> shown = [](const wxString& text) { return text; };
};

struct CreateResult
{
    CreateEnd end = CreateEnd::Refused;
    // The entry without its surrounding blanks.
    wxString server;
    TemplateRun run;
    // The template folder with its separator; set once the server was reached.
    wxString folder;
    // What the operator is told; failure is set for every end but a clean Reached.
    TemplateMessage message;
};

// Runs Create Template for entry over nexilo. printerNames and presetNames
// receive the names fetched and are emptied once their tickets are written.
CreateResult CreateTemplates(Nexilo& nexilo, const wxString& entry, std::vector<std::wstring>& printerNames,
                             std::vector<std::wstring>& presetNames, const CreateHooks& hooks);
