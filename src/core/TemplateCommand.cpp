#include "TemplateCommand.h"

#include "Nexilo.h"
#include "ParseXML.h"

#include <wx/filefn.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace
{

// A listing's result code as the report takes it: none when it worked.
std::optional<int32_t> ListingFailure(int32_t code)
{
    return code == NEXILO_RESULT_OK ? std::nullopt : std::optional<int32_t>(code);
}

// The words for an empty entry, and for a server that could not be reached.
const char* const EMPTY_SERVER_TEXT = "Server IP/Name cannot be empty. Please provide a valid server IP/Name.";

wxString UnableToConnectText(const wxString& server)
{
    return "Unable to connect to server \"" + server + "\". " + "The server name or IP address may be invalid.";
}

// The words for a failed connection: the above, and below them the missing
// password when the configuration has none, since that alone fails a login.
wxString ConnectionFailureText(const wxString& server)
{
    wxString text = UnableToConnectText(server);
    if (ParseXML::GetServerPassword().empty())
        text += "\nNo server password is configured in \"" + ParseXML::GetConfigurationPath() + "\".";
    return text;
}

// The steps after the server was reached: the virtual printers' tickets,
// the preset listing and the presets' tickets, with what each step met.
// printerNames are the names that Nexilo::GetVirtualPrinterNames listed over
// the open connection; presetNames receives the preset listing. Both are
// emptied again. folder is asked for before each list is written.
TemplateRun WriteTemplates(Nexilo& nexilo, std::vector<std::wstring>& printerNames,
                           std::vector<std::wstring>& presetNames, const std::function<wxString()>& folder,
                           const wxString& server)
{
    TemplateRun result;
    TemplateOutcome& outcome = result.outcome;
    outcome.printerListingError = ListingFailure(nexilo.GetPrinterListingError());
    // A master that could not be read is told by its path.
    const auto noteUnreadableMaster = [&outcome](const TicketRun& run) {
        if (!run.unreadableMaster.empty())
            outcome.unreadableMasters.push_back(run.unreadableMaster);
    };
    TicketRun run;
    if (!printerNames.empty())
    {
        ParseXML::LoadSaveMasterXMLFileVP(printerNames, folder(), server, &run);
        noteUnreadableMaster(run);
        // What was written counts even when a later write failed.
        outcome.printersWritten = run.written;
        outcome.writeFailed = run.writeFailed;
        outcome.unusableNames = run.unusableNames;
        outcome.blockedTickets = run.blockedTickets;
        result.printerTickets = int(run.ticketFiles.size());
        printerNames.clear();
    }
    const bool presetsListed = nexilo.GetPresetNames(presetNames);
    outcome.presetListingError = ListingFailure(nexilo.GetPresetListingError());
    if (presetsListed && !presetNames.empty())
    {
        ParseXML::LoadSaveMasterXMLFilePreset(presetNames, folder(), server, &run);
        noteUnreadableMaster(run);
        outcome.presetsWritten = run.written;
        outcome.writeFailed = outcome.writeFailed || run.writeFailed;
        outcome.unusableNames.insert(outcome.unusableNames.end(), run.unusableNames.begin(),
                                     run.unusableNames.end());
        outcome.blockedTickets.insert(outcome.blockedTickets.end(), run.blockedTickets.begin(),
                                      run.blockedTickets.end());
        result.presetTickets = int(run.ticketFiles.size());
    }
    presetNames.clear();
    return result;
}

// A run that ended before any ticket, with the words that tell why.
CreateResult Failed(CreateResult result, CreateEnd end, const wxString& text)
{
    result.end = end;
    result.message = {text, true};
    return result;
}

// The folder the report names: asked again for the separator, as the
// command always has (the main dialog's log shows each lookup).
wxString ReportFolder(const CreateHooks& hooks)
{
    const wxString folder = hooks.folder();
    return folder.EndsWith(wxFILE_SEP_PATH) ? folder : hooks.folder() + wxFILE_SEP_PATH;
}

} // namespace

int ValidateServerAddress(const char* text)
{
    unsigned int octets[4];
    if (std::sscanf(text, "%u.%u.%u.%u", &octets[0], &octets[1], &octets[2], &octets[3]) != 4)
        return 3;
    if (octets[0] == 0 || octets[0] > 255 || octets[1] > 255 || octets[2] > 255 || octets[3] > 255)
        return 0;
    // Printing the numbers back refuses leading zeros, signs, blanks and
    // anything after the fourth number.
    char canonical[16];
    std::snprintf(canonical, sizeof canonical, "%u.%u.%u.%u", octets[0], octets[1], octets[2],
                  octets[3]);
    return std::strcmp(canonical, text) == 0 ? 1 : 0;
}

CreateResult CreateTemplates(Nexilo& nexilo, const wxString& entry, std::vector<std::wstring>& printerNames,
                             std::vector<std::wstring>& presetNames, const CreateHooks& hooks)
{
    CreateResult result;
    wxString& server = result.server;
    server = entry;
    server.Trim(true).Trim(false);
    if (ValidateServerAddress(server.mb_str(wxConvLocal)) == 0)
        return Failed(result, CreateEnd::Refused, UnableToConnectText(hooks.shown(server)));

    // The listings append to what they are given: only this run's names get tickets.
    printerNames.clear();
    presetNames.clear();
    hooks.reaching(true);
    const bool reached = !server.empty() && nexilo.GetVirtualPrinterNames(printerNames, server.ToStdWstring());
    hooks.reaching(false);
    if (server.empty())
        return Failed(result, CreateEnd::EmptyEntry, EMPTY_SERVER_TEXT);
    if (!reached)
        return Failed(result, CreateEnd::Unreachable, ConnectionFailureText(hooks.shown(server)));

    result.end = CreateEnd::Reached;
    result.run = WriteTemplates(nexilo, printerNames, presetNames, hooks.folder, server);
    result.folder = ReportFolder(hooks);
    result.message = TemplateReport(result.run.outcome, hooks.shown(server), hooks.shown(result.folder));
    return result;
}
