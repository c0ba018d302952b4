/*
 * Runs the program without a window. RunCommandLine hands the arguments to RunCommand, which
 * answers help and version, rejects unknown commands, and otherwise opens the log and loads the
 * configuration before calling Create or Search. Create reads --folder and the server names,
 * resolves the template folder once and passes each server to CreateForServer over one library
 * object, checking the interrupt flag only between servers. Search reads its options, checks the
 * inputs and runs the discovery with hooks that draw progress on a terminal and poll the interrupt
 * flag, then prints the servers sorted by address. All text goes through the given
 * CommandLineStreams, and every path returns an EXIT_ code.
 */
#include "CommandLine.h"

#include "DiscoveryRun.h"
#include "Nexilo.h"
#include "OrvaneTicketsDlg.h"
#include "ParseXML.h"
#include "Platform.h"
#include "SearchRange.h"
#include "ServerListExport.h"
#include "ShownName.h"
#include "TemplateCommand.h"
#include "log.h"

#include <chrono>
#include <optional>
#include <thread>

#ifndef ORVANE_VERSION
#error "ORVANE_VERSION names the program's version"
#endif

namespace
{

// The source name passed to WriteLog with each log line.
const char* const SOURCE = "src/CommandLine";

// Laid out as GNU programs lay out their help ("or:" lines, indented tagged
// paragraphs): help2man turns this text into the manual page orvane-tickets(1).
const char* const USAGE =
    "Usage: orvane-tickets create [--folder DIR] SERVER...\n"
    "  or:  orvane-tickets search [--subnet ADDRESS MASK | --range FROM TO] [--format csv|json]\n"
    "  or:  orvane-tickets --help | --version\n";

// Printed after USAGE for --help; its exit-status paragraph has to stay in step with the EXIT_
// codes returned below.
const char* const HELP =
    "\n"
    "Writes JDF ticket templates for print servers, or finds print servers on the\n"
    "network, as the Orvane Tickets window does, without a window.\n"
    "\n"
    "  create   For each SERVER in turn: connects with the password of Config.xml,\n"
    "           lists the server's virtual printers and public presets and writes\n"
    "           one ticket per name into DIR/SERVER/. DIR defaults to the template\n"
    "           folder the window remembers, else to the default template folder.\n"
    "           Prints one line per server on standard output, or the server's\n"
    "           error on standard error. Ctrl-C stops it once the server at hand\n"
    "           has its tickets.\n"
    "  search   Finds print servers: automatically (the default), in the subnet\n"
    "           of ADDRESS with MASK, or from FROM to TO. Prints their name,\n"
    "           device name and IP address, sorted by address, as CSV (the\n"
    "           default) or as JSON. Ctrl-C cancels the search.\n"
    "\n"
    "Exit status: 0 when everything was done, 1 when a server, the search or\n"
    "writing the output failed, 2 for wrong usage or input (a range too large\n"
    "to search included), 130 when interrupted.\n"
    "\n"
    "Files: beside the program, Config.xml in Configuration/, the log in\n"
    "Log/OrvaneTickets.log and the default template folder JDF/. When the\n"
    "program is installed (in bin/ with share/orvane-tickets/ beside it) or\n"
    "cannot write its folder, they are in the user's folders: Config.xml in\n"
    "~/.config/orvane-tickets/ ($XDG_CONFIG_HOME), the log in\n"
    "~/.local/state/orvane-tickets/Log/OrvaneTickets.log ($XDG_STATE_HOME) and\n"
    "the default template folder \"JDF Templates\" in the documents folder.\n"
    "On Windows, when the setup installed the program, Config.xml is in\n"
    "%APPDATA%\\Orvane Tickets\\Configuration\\, the log in\n"
    "%LOCALAPPDATA%\\Orvane Tickets\\Log\\ and the default template folder\n"
    "\"JDF Templates\" in Documents.\n";

std::string Text(const wxString& text)
{
    // Converted to UTF-8 whatever the locale, since the streams take std::string.
    return text.utf8_string();
}

int WrongUsage(CommandLineStreams& streams, const wxString& problem)
{
    // The problem goes first, then the whole usage text, both on standard error.
    streams.err << "orvane-tickets: " << Text(problem) << "\n" << USAGE;
    return EXIT_WRONG_USAGE;
}

// The template folder with its trailing separator: the one given, else the
// remembered one, else the layout's default.
wxString TemplateFolder(const std::optional<wxString>& given)
{
    // A given folder wins even when it is blank: --folder "" trims to empty and then falls back to
    // the default like an unset one.
    wxString folder = given ? *given : GetJDFTemplatePath();
    folder.Trim(true).Trim(false);
    // A folder that is empty after trimming, or the text "Location", counts as unset.
    if (folder.empty() || folder == "Location")
        folder = Platform::ProgramFolders().templates;
    return Platform::WithSeparator(folder);
}

// One server as Create Template handles it; true when it got its tickets or
// had none to get.
bool CreateForServer(Nexilo& nexilo, wxString entry, const wxString& folder, CommandLineStreams& streams)
{
    // Trimmed before validation, since the entry also names the server's subfolder.
    entry.Trim(true).Trim(false);
    // Standard error is for a person: the server and the folder escaped.
    const wxString shownEntry = EscapeHidden(entry);
    // Every failure becomes one line on standard error, as "server: words", and makes the result
    // false.
    const auto fail = [&](const wxString& words) {
        streams.err << Text(shownEntry) << ": " << Text(words) << "\n";
        return false;
    };
    // A result of 0 means the entry was rejected; it is then reported as unreachable without
    // contacting anything.
    if (OrvaneTicketsDlg::ValidateIPAddress(entry.mb_str(wxConvLocal)) == 0)
        return fail(UnableToConnectText(shownEntry));
    std::vector<std::wstring> printers;
    // An empty entry never reaches the library. The empty check comes before the reached check, so
    // an empty entry is reported as empty, not as a connection failure.
    const bool reached = !entry.empty() && nexilo.GetVirtualPrinterNames(printers, entry.ToStdWstring());
    if (entry.empty())
        return fail(EMPTY_SERVER_TEXT);
    if (!reached)
        return fail(ConnectionFailureText(shownEntry));

    std::vector<std::wstring> presets;
    // The folder callback always returns the folder resolved once in Create.
    const TemplateRun run = WriteTemplates(nexilo, printers, presets, [&folder] { return folder; }, entry);
    const TemplateMessage message = TemplateReport(run.outcome, shownEntry, EscapeHidden(folder));
    if (message.failure)
        return fail(message.text);
    const wxString done = wxString::Format("%s: %d virtual printer tickets, %d preset tickets in %s", entry,
                                           run.printerTickets, run.presetTickets, folder + entry);
    // Escaped only on a terminal; a file or pipe gets the text as it is.
    streams.out << Text(streams.outIsTerminal ? EscapeHidden(done) : done) << "\n";
    return true;
}

int Create(const std::vector<wxString>& args, CommandLineStreams& streams, const std::atomic<bool>& interrupted)
{
    std::optional<wxString> folder;
    std::vector<wxString> servers;
    for (size_t i = 0; i < args.size(); ++i)
    {
        // --folder takes the next argument only once and only when one follows. A repeated or
        // trailing --folder reaches the next branch and is rejected. A bare "--" is taken as a
        // server name, and options may appear among the servers.
        if (args[i] == "--folder" && !folder && i + 1 < args.size())
            folder = args[++i];
        else if (args[i].StartsWith("--") && args[i] != "--")
            return WrongUsage(streams, "create: unknown or repeated option " + args[i]);
        else
            servers.push_back(args[i]);
    }
    // Checked before any logging and before the library object exists.
    if (servers.empty())
        return WrongUsage(streams, "create: name at least one server");

    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start CommandLine::Create");
    const wxString target = TemplateFolder(folder);
    Nexilo nexilo;
    // Stays EXIT_ALL_DONE unless a server fails; an interrupt overrides either value.
    int status = EXIT_ALL_DONE;
    // Ctrl-C stops before the next server, never inside one: the server at
    // hand gets all its tickets, each one whole.
    size_t done = 0;
    // After the loop, done is the index of the first server not started.
    for (; done < servers.size() && !interrupted; ++done)
    {
        if (!CreateForServer(nexilo, servers[done], target, streams))
            status = EXIT_SOME_FAILED;
    }
    if (interrupted)
    {
        // Example: with servers A, B and C and Ctrl-C during B, B finishes, done becomes 2 and the
        // message says "before C". Ctrl-C during C gives "after C".
        streams.err << "orvane-tickets: interrupted "
                    << Text(EscapeHidden(done < servers.size() ? "before " + servers[done] : "after " + servers.back()))
                    << "\n";
        status = EXIT_INTERRUPTED;
    }
    // One disconnect after all servers, whether interrupted or not.
    nexilo.Disconnect();
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End CommandLine::Create");
    return status;
}

struct SearchRequest
{
    // The automatic search applies unless --subnet or --range is given.
    int mode = SEARCH_MODE_AUTO;
    wxString first;
    wxString second;
    bool json = false;
};

// Reads the search's options; a message when they are wrong.
std::optional<wxString> ParseSearch(const std::vector<wxString>& args, SearchRequest& request)
{
    bool rangeGiven = false;
    bool formatGiven = false;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const bool range = args[i] == "--subnet" || args[i] == "--range";
        if (range && !rangeGiven && i + 2 < args.size())
        {
            request.mode = args[i] == "--subnet" ? SEARCH_MODE_SUBNET : SEARCH_MODE_RANGE;
            request.first = args[i + 1];
            request.second = args[i + 2];
            rangeGiven = true;
            i += 2;
        }
        else if (args[i] == "--format" && !formatGiven && i + 1 < args.size() &&
                 (args[i + 1] == "csv" || args[i + 1] == "json"))
        {
            request.json = args[++i] == "json";
            formatGiven = true;
        }
        else
        {
            // Also reached by --format with a value other than csv or json, or given twice.
            return "search: unexpected " + args[i];
        }
    }
    return std::nullopt;
}

// Shows the progress on one line of the terminal, and clears it at the end.
void ShowProgress(CommandLineStreams& streams, int percent)
{
    // Nothing is drawn when standard error is a file or pipe. A negative percent clears the line.
    if (!streams.errIsTerminal)
        return;
    if (percent < 0)
        streams.err << "\r\033[K";
    else
        streams.err << "\rSearching Servers... " << percent << "%";
    streams.err.flush();
}

// The servers as CSV: on a terminal with their texts escaped (JSON escapes
// them itself), the data itself in a file or a pipe.
std::string CsvForOutput(const CommandLineStreams& streams, std::vector<DiscoveredServer> servers)
{
    // servers is a copy, so the escaping never changes the caller's list.
    if (streams.outIsTerminal)
    {
        for (DiscoveredServer& server : servers)
            for (wxString* text : {&server.name, &server.deviceName, &server.ipAddress})
                *text = EscapeHidden(*text);
    }
    return ServersCsv(servers);
}

int Search(const std::vector<wxString>& args, CommandLineStreams& streams, const std::atomic<bool>& interrupted)
{
    SearchRequest request;
    if (const std::optional<wxString> problem = ParseSearch(args, request))
        return WrongUsage(streams, *problem);
    // Rejected input counts as wrong usage before anything is logged or searched.
    const SearchInputCheck check = CheckSearchInputs(request.mode, request.first, request.second);
    if (check != SearchInputCheck::Accepted)
    {
        streams.err << "orvane-tickets: " << MessageForCheck(check).message << "\n";
        return EXIT_WRONG_USAGE;
    }

    // The library takes plain dotted quads only: after this, a range it
    // refuses is one too large for it.
    if (request.mode == SEARCH_MODE_RANGE)
    {
        request.first = PlainAddress(request.first);
        request.second = PlainAddress(request.second);
    }

    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start CommandLine::Search");
    const SearchRangeTexts range = SearchRangeForMode(request.mode, request.first, request.second);
    DiscoveryHooks hooks;
    // Only progress and stopRequested do work here. The stop and end notices are no-ops, and sleep
    // blocks this thread.
    hooks.progress = [&streams](int percent) { ShowProgress(streams, percent); };
    hooks.stopRequested = [&interrupted] { return interrupted.load(); };
    hooks.stopping = [] {};
    hooks.ended = [](DiscoveryEnd) {};
    hooks.sleep = [](int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); };
    std::vector<DiscoveredServer> found;
    const DiscoveryEnd end = RunDiscovery(range.start.get(), range.end.get(), hooks, found);
    // Cleared however the search ended, so the messages below start on a clean line.
    ShowProgress(streams, -1);
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End CommandLine::Search");

    switch (end)
    {
    // A cancelled search prints nothing on standard output.
    case DiscoveryEnd::Stopped: streams.err << "orvane-tickets: search cancelled\n"; return EXIT_INTERRUPTED;
    // A refusal is wrong usage, as the help says of a range too large.
    case DiscoveryEnd::Refused:
        streams.err << "orvane-tickets: the access library refused to search from " << range.start.get() << " to "
                    << range.end.get() << ": more addresses than it searches at once; search a smaller range\n";
        return EXIT_WRONG_USAGE;
    case DiscoveryEnd::Failed: streams.err << "orvane-tickets: Search failed\n"; return EXIT_SOME_FAILED;
    case DiscoveryEnd::Finished: break;
    }
    // Only a finished search prints, sorted by address, as JSON or as CSV.
    SortByAddress(found);
    streams.out << (request.json ? ServersJson(found) : CsvForOutput(streams, found));
    return EXIT_ALL_DONE;
}

int RunCommand(const std::vector<wxString>& args, CommandLineStreams& streams, const std::atomic<bool>& interrupted)
{
    if (args.empty())
        return WrongUsage(streams, "name a command");
    // Help is recognised only as the first argument; anything after it is ignored.
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help")
    {
        streams.out << USAGE << HELP;
        return EXIT_ALL_DONE;
    }
    if (args[0] == "--version")
    {
        streams.out << "orvane-tickets " << ORVANE_VERSION << "\n";
        return EXIT_ALL_DONE;
    }
    const std::vector<wxString> rest(args.begin() + 1, args.end());
    if (args[0] != "create" && args[0] != "search")
        return WrongUsage(streams, "unknown command " + args[0]);

    // The log and the configuration are opened only for create and search, so help, version and
    // wrong usage touch no files. The log is closed after the command returns.
    InitLogging();
    ParseXML::LoadSaveConfigurationFile(true);
    const int status = args[0] == "create" ? Create(rest, streams, interrupted) : Search(rest, streams, interrupted);
    CloseLog();
    return status;
}

} // namespace

int RunCommandLine(const std::vector<wxString>& args, CommandLineStreams streams,
                   const std::atomic<bool>& interrupted)
{
    const int status = RunCommand(args, streams, interrupted);
    // Output that did not reach its file (a full disk, say) is a failure.
    if (streams.out.flush())
        return status;
    streams.err << "orvane-tickets: could not write standard output\n";
    // A run that otherwise succeeded becomes EXIT_SOME_FAILED; a failure code already set is kept.
    return status == EXIT_ALL_DONE ? EXIT_SOME_FAILED : status;
}
