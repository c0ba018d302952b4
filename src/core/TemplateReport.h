// The words that tell the operator what one "Create Template" run did:
// what was written, and every failure on the way, kept apart from the
// window so that each outcome's text is built and tested without one.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <optional>
#include <vector>

struct TemplateOutcome
{
    // The master files that could not be read, so that their kind of ticket
    // was not written at all; printers' first.
    std::vector<wxString> unreadableMasters;
    bool printersWritten = false;
    bool presetsWritten = false;
    // A ticket could not be written: the folder or the disk is at fault.
    bool writeFailed = false;
    // Names skipped because they cannot be file names, printers' first;
    // the message shows them as NameInMessage does.
    std::vector<wxString> unusableNames;
    // The file names of tickets not written because a folder has their
    // name, printers' first; shown like the names above.
    std::vector<wxString> blockedTickets;
    // The library's code when a listing failed or was skipped.
    std::optional<int32_t> printerListingError;
    std::optional<int32_t> presetListingError;
};

struct TemplateMessage
{
    wxString text;
    // True when any line tells of a failure: the operator sees an error.
    bool failure = false;
};

// server is the trimmed entry, folder the template folder with its trailing
// separator.
TemplateMessage TemplateReport(const TemplateOutcome& outcome, const wxString& server,
                               const wxString& folder);
