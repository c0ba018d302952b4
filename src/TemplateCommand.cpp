/*
 * Runs the template-writing steps over an already open connection, gathers what happened into one
 * TemplateOutcome, and builds the texts shown when a connection fails. WriteTemplates writes the
 * virtual printers' tickets first, then asks for the preset listing and writes the presets'
 * tickets. The same TicketRun is passed to both writes, and its counts, failures and unusable
 * names are read out after each one. The two listing errors are kept apart, and both name lists
 * are left empty for the caller.
 */
#include "TemplateCommand.h"

#include "Nexilo.h"
#include "ParseXML.h"

#include <optional>

namespace
{

// A listing's result code as the report takes it: none when it worked.
std::optional<int32_t> ListingFailure(int32_t code)
{
    return code == NEXILO_RESULT_OK ? std::nullopt : std::optional<int32_t>(code);
}

} // namespace

const char* const EMPTY_SERVER_TEXT = "Server IP/Name cannot be empty. Please provide a valid server IP/Name.";

wxString UnableToConnectText(const wxString& server)
{
    return "Unable to connect to server \"" + server + "\". " + "The server name or IP address may be invalid.";
}

wxString ConnectionFailureText(const wxString& server)
{
    wxString text = UnableToConnectText(server);
    // The password is looked up on each call, and the configuration's path is named so the user
    // knows which file lacks it.
    if (ParseXML::GetServerPassword().empty())
        text += "\nNo server password is configured in \"" + ParseXML::GetConfigurationPath() + "\".";
    return text;
}

TemplateRun WriteTemplates(Nexilo& nexilo, std::vector<std::wstring>& printerNames,
                           std::vector<std::wstring>& presetNames, const std::function<wxString()>& folder,
                           const wxString& server)
{
    TemplateRun result;
    TemplateOutcome& outcome = result.outcome;
    // This is read first, even when printerNames is empty, so a failed printer listing is still
    // reported.
    outcome.printerListingError = ListingFailure(nexilo.GetPrinterListingError());
    // A master that could not be read is told by its path.
    const auto noteUnreadableMaster = [&outcome](const TicketRun& run) {
        if (!run.unreadableMaster.empty())
            outcome.unreadableMasters.push_back(run.unreadableMaster);
    };
    TicketRun run;
    if (!printerNames.empty())
    {
        // folder() is called once per list written, not once for the whole run.
        ParseXML::LoadSaveMasterXMLFileVP(printerNames, folder(), server, &run);
        noteUnreadableMaster(run);
        // What was written counts even when a later write failed.
        outcome.printersWritten = run.written;
        outcome.writeFailed = run.writeFailed;
        outcome.unusableNames = run.unusableNames;
        result.printerTickets = run.ticketsWritten;
        printerNames.clear();
    }
    // Presets are listed whether or not any printer tickets were written.
    const bool presetsListed = nexilo.GetPresetNames(presetNames);
    outcome.presetListingError = ListingFailure(nexilo.GetPresetListingError());
    if (presetsListed && !presetNames.empty())
    {
        ParseXML::LoadSaveMasterXMLFilePreset(presetNames, folder(), server, &run);
        noteUnreadableMaster(run);
        outcome.presetsWritten = run.written;
        // The presets' results are added to the printers' rather than replacing them: a printer
        // write failure stays set, and unusable names are appended.
        outcome.writeFailed = outcome.writeFailed || run.writeFailed;
        outcome.unusableNames.insert(outcome.unusableNames.end(), run.unusableNames.begin(),
                                     run.unusableNames.end());
        result.presetTickets = run.ticketsWritten;
    }
    // The list is cleared even when the listing failed, so the caller always gets it back empty.
    presetNames.clear();
    return result;
}
