/*
 * Builds the operator's message for one Create Template run from a TemplateOutcome. Failures are
 * gathered in a fixed order: unreadable masters, a failed write, unusable names, blocked tickets
 * and then the two listing errors. A success line, or a "none found" line when nothing failed, is
 * put before them. The lines are joined with line breaks, and the message counts as a failure when
 * any failure line was added.
 */
#include "TemplateReport.h"

#include "ShownName.h"

namespace
{

// More skipped names than this are summed up in one line.
constexpr size_t MAX_NAMED = 5;

wxString SuccessLine(const TemplateOutcome& outcome, const wxString& ticketFolder)
{
    // Called only when something was written, so the last choice means presets alone.
    const wxString what = outcome.printersWritten && outcome.presetsWritten
                              ? "Virtual Printers & Presets"
                              : (outcome.printersWritten ? "Virtual Printers" : "Presets");
    return what + " retrieval is successful. JDF template is successfully saved at \n \"" +
           ticketFolder + "\"";
}

// One line per name: the name as NameInMessage shows it between before and after.
void AddNamed(const std::vector<wxString>& names, const wxString& before, const wxString& after,
              std::vector<wxString>& lines)
{
    // At most MAX_NAMED names are shown; with 8 names, 5 lines follow, then "…and 3 more."
    for (size_t i = 0; i < names.size() && i < MAX_NAMED; ++i)
        lines.push_back(before + NameInMessage(names[i]) + after);
    if (names.size() > MAX_NAMED)
        lines.push_back(wxString::Format(L"\u2026and %lu more.", static_cast<unsigned long>(names.size() - MAX_NAMED)));
}

void AddListingFailure(const std::optional<int32_t>& code, const char* what,
                       const wxString& server, std::vector<wxString>& lines)
{
    // Adds nothing when the listing worked, since its code is then empty.
    if (code)
        lines.push_back(wxString::Format("Unable to list the %s of server \"%s\" (error %d).", what,
                                         server, static_cast<int>(*code)));
}

} // namespace

TemplateMessage TemplateReport(const TemplateOutcome& outcome, const wxString& server,
                               const wxString& folder)
{
    const wxString ticketFolder = folder + server;
    std::vector<wxString> failures;
    for (const wxString& master : outcome.unreadableMasters)
        failures.push_back("Unable to read the master JDF file \"" + master + "\".");
    if (outcome.writeFailed)
        failures.push_back("Unable to save JDF templates at \n \"" + ticketFolder +
                           "\". Please check the JDF Ticket Template Location.");
    AddNamed(outcome.unusableNames, "Unable to save the JDF template for \"",
             "\": the name cannot be used as a file name.", failures);
    AddNamed(outcome.blockedTickets, "Unable to save the JDF template \"", "\": a folder of that name is in the way.",
             failures);
    AddListingFailure(outcome.printerListingError, "virtual printers", server, failures);
    AddListingFailure(outcome.presetListingError, "presets", server, failures);

    std::vector<wxString> lines;
    // The success line comes first; "none found" is said only when no failure line would explain
    // the empty result.
    if (outcome.printersWritten || outcome.presetsWritten)
        lines.push_back(SuccessLine(outcome, ticketFolder));
    else if (failures.empty())
        lines.push_back("No virtual Printers or Presets found for Calvex address \"" + server + "\".");
    lines.insert(lines.end(), failures.begin(), failures.end());

    TemplateMessage message;
    // A run that wrote tickets but also met a failure still counts as a failure.
    message.failure = !failures.empty();
    // Lines are joined with line breaks and none trails the last one.
    for (size_t i = 0; i < lines.size(); ++i)
        message.text += (i ? "\n" : "") + lines[i];
    return message;
}
