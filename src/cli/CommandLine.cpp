#include "CommandLine.h"

#include "DiscoveryRun.h"
#include "Nexilo.h"
#include "ParseXML.h"
#include "FileCalls.h"
#include "FileNames.h"
#include "ProgramArguments.h"
#include "ProgramFolders.h"
#include "SearchRange.h"
#include "ServerListExport.h"
#include "ShownName.h"
#include "TemplateCommand.h"
#include "WorkerProcess.h"
#include "log.h"

#include <wx/stdpaths.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#ifndef ORVANE_VERSION
#error "ORVANE_VERSION names the program's version"
#endif

namespace
{

const char* const SOURCE = "src/CommandLine";

// Servers that create handles at once unless --jobs says otherwise, and the
// most it takes: each is a process with its own connection.
constexpr size_t DEFAULT_JOBS = 4;
constexpr size_t MAX_JOBS = 64;

// How often create looks whether a worker has ended.
constexpr std::chrono::milliseconds WORKER_POLL{10};

// An argument as the command reads it, and as the system gave it: a folder
// or a server is passed on to a worker in that exact form, never converted
// again.
struct Argument
{
    wxString text;
    Platform::ExactArgument exact;
};

struct CreateRequest
{
    std::optional<Argument> folder;
    size_t jobs = DEFAULT_JOBS;
    std::vector<Argument> servers;
};

// Laid out as GNU programs lay out their help ("or:" lines, indented tagged
// paragraphs): help2man turns this text into the manual page orvane-tickets(1).
const char* const USAGE =
    "Usage: orvane-tickets create [--folder DIR] [--jobs N] SERVER...\n"
    "  or:  orvane-tickets search [--subnet ADDRESS MASK | --range FROM TO] [--format csv|json]\n"
    "  or:  orvane-tickets --help | --version\n";

const char* const HELP =
    "\n"
    "Writes JDF ticket templates for print servers, or finds print servers on the\n"
    "network, as the Orvane Tickets window does, without a window.\n"
    "\n"
    "  create   For each SERVER: connects with the password of Config.xml, lists\n"
    "           the server's virtual printers and public presets and writes one\n"
    "           ticket per name into DIR/SERVER/. DIR defaults to the template\n"
    "           folder the window remembers, else to the default template folder.\n"
    "           Prints one line per server on standard output, or the server's\n"
    "           error on standard error, in the order of the servers given.\n"
    "           --jobs N handles up to N servers at once (1 to 64, default 4),\n"
    "           each in a process of its own; --jobs 1 one after the other.\n"
    "           Ctrl-C starts no further server and stops once the servers at\n"
    "           hand have their tickets.\n"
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

// The output's UTF-8, which gives the bytes of a file name that are no text
// (read as characters of their own, see Platform::ReadArgument) as they are,
// so that a folder in the output names the folder.
const wxMBConvUTF8 OUTPUT_TEXT(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA);

std::string Text(const wxString& text)
{
    const wxCharBuffer bytes = text.mb_str(OUTPUT_TEXT);
    return std::string(bytes.data(), bytes.length());
}

int WrongUsage(CommandLineStreams& streams, const wxString& problem)
{
    streams.err << "orvane-tickets: " << Text(problem) << "\n" << USAGE;
    return EXIT_WRONG_USAGE;
}

// The template folder with its trailing separator: the one given, exactly as
// given, else the remembered one (where blanks around it are dropped and
// "Location" means none, as the window reads it), else the layout's default.
wxString TemplateFolder(const std::optional<Argument>& given)
{
    if (given)
        return Platform::WithSeparator(given->text);
    wxString folder = GetJDFTemplatePath();
    folder.Trim(true).Trim(false);
    if (folder.empty() || folder == "Location")
        folder = Platform::ProgramFolders().templates;
    return Platform::WithSeparator(folder);
}

// One server as Create Template handles it; true when it got its tickets or
// had none to get.
bool CreateForServer(Nexilo& nexilo, const wxString& entry, const wxString& folder, CommandLineStreams& streams)
{
    std::vector<std::wstring> printers;
    std::vector<std::wstring> presets;
    CreateHooks hooks;
    hooks.folder = [&folder] { return folder; };
    // Standard error is for a person: the server and the folder escaped.
    hooks.shown = [](const wxString& text) { return EscapeHidden(text); };
    const CreateResult result = CreateTemplates(nexilo, entry, printers, presets, hooks);
    const wxString& server = result.server;
    if (result.message.failure)
    {
        streams.err << Text(EscapeHidden(server)) << ": " << Text(result.message.text) << "\n";
        return false;
    }
    const wxString done = wxString::Format("%s: %d virtual printer tickets, %d preset tickets in %s", server,
                                           result.run.printerTickets, result.run.presetTickets,
                                           result.folder + server);
    streams.out << Text(streams.outIsTerminal ? EscapeHidden(done) : done) << "\n";
    return true;
}

// The servers one after the other in this process.
int CreateInTurn(const std::vector<Argument>& servers, const wxString& target, CommandLineStreams& streams,
                 const std::atomic<bool>& interrupted, size_t& started)
{
    Nexilo nexilo;
    int status = EXIT_ALL_DONE;
    // Ctrl-C stops before the next server, never inside one: the server at
    // hand gets all its tickets, each one whole.
    for (; started < servers.size() && !interrupted; ++started)
    {
        if (!CreateForServer(nexilo, servers[started].text, target, streams))
            status = EXIT_SOME_FAILED;
    }
    nexilo.Disconnect();
    return status;
}

// A worker's standard output as this process shows it: the one line of its
// server, escaped on a terminal as CreateForServer escapes it there.
std::string ShownOutput(const CommandLineStreams& streams, const std::string& output)
{
    if (!streams.outIsTerminal || output.empty())
        return output;
    const bool lineEnd = output.back() == '\n';
    const wxString line(output.data(), OUTPUT_TEXT, output.size() - (lineEnd ? 1 : 0));
    return Text(EscapeHidden(line)) + (lineEnd ? "\n" : "");
}

// Writes what the worker of server wrote, whole; false when the server failed.
bool ReleaseWorker(WorkerProcess& worker, const wxString& server, CommandLineStreams& streams)
{
    const int code = worker.Exited().value_or(-1);
    streams.out << ShownOutput(streams, worker.Output());
    streams.err << worker.Errors();
    const std::string failure = worker.StartFailure();
    if (!failure.empty())
        streams.err << "orvane-tickets: the process for " << Text(EscapeHidden(server)) << " could not start: "
                    << failure << "\n";
    else if (code != EXIT_ALL_DONE && code != EXIT_SOME_FAILED)
        streams.err << "orvane-tickets: the process for " << Text(EscapeHidden(server)) << " ended with "
                    << code << "\n";
    streams.out.flush();
    streams.err.flush();
    return code == EXIT_ALL_DONE;
}

// The arguments of the worker for server: the folder given to this process,
// if any, and the server, each exactly as this process got it. Without a
// folder the worker finds the remembered one as this process would, so a
// folder that cannot be passed on fails there as it would here.
std::vector<Platform::ExactArgument> WorkerArguments(const std::optional<Argument>& folder, const Argument& server)
{
    std::vector<Platform::ExactArgument> args;
    for (const char* word : {"create", "--jobs", "1"})
        args.push_back(Platform::ExactArgumentOf(word));
    if (folder)
    {
        args.push_back(Platform::ExactArgumentOf("--folder"));
        args.push_back(folder->exact);
    }
    args.push_back(Platform::ExactArgumentOf("--"));
    args.push_back(server.exact);
    return args;
}

// Up to jobs servers at once, each in a worker process: this program again,
// for that one server. The session with the access library is process-wide
// (Nexilo's state is static, ParseXML's too, and the maker's library promises
// nothing about threads), so processes, not threads, talk to several servers
// at once; the log takes their lines whole, as each line is one append. A
// worker's output is held until every server before it is written, so the
// output reads as one after the other. Ctrl-C starts no further worker and
// waits for the running ones, which never see it and finish their server.
int CreateInWorkers(const std::vector<Argument>& servers, const std::optional<Argument>& folder, size_t jobs,
                    CommandLineStreams& streams, const std::atomic<bool>& interrupted, size_t& started)
{
    const wxString program = wxStandardPaths::Get().GetExecutablePath();
    std::vector<std::unique_ptr<WorkerProcess>> workers(servers.size());
    int status = EXIT_ALL_DONE;
    size_t released = 0;
    while (released < started || (!interrupted && started < servers.size()))
    {
        for (; !interrupted && started < servers.size() && started - released < jobs; ++started)
        {
            auto worker = std::make_unique<WorkerProcess>(program, WorkerArguments(folder, servers[started]));
            // Descriptors are short: the workers at hand give theirs back as
            // they are released, and this server is tried again then.
            if (worker->StartWantsDescriptors() && started > released)
                break;
            workers[started] = std::move(worker);
        }
        // Every running worker's output is taken as it comes, so that none
        // waits on a full pipe while an earlier one runs.
        for (size_t waiting = released; waiting < started; ++waiting)
            workers[waiting]->Exited();
        const size_t before = released;
        for (; released < started && workers[released]->Exited(); ++released)
        {
            if (!ReleaseWorker(*workers[released], servers[released].text, streams))
                status = EXIT_SOME_FAILED;
            workers[released].reset();
        }
        // Workers that end behind an earlier, slower one are released with it.
        if (released == before)
            std::this_thread::sleep_for(WORKER_POLL);
    }
    return status;
}

// The number of --jobs: digits only, from 1 to MAX_JOBS.
std::optional<size_t> JobsValue(const wxString& value)
{
    unsigned long jobs = 0;
    const bool digits = !value.empty() && value.length() <= 2 && value.find_first_not_of("0123456789") == value.npos;
    if (!digits || !value.ToULong(&jobs) || jobs < 1 || jobs > MAX_JOBS)
        return std::nullopt;
    return jobs;
}

// Reads the options of create; a message when they are wrong.
std::optional<wxString> ParseCreate(const std::vector<Argument>& args, CreateRequest& request)
{
    bool jobsGiven = false;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const wxString& option = args[i].text;
        if (option == "--folder" && !request.folder && i + 1 < args.size())
        {
            request.folder = args[++i];
            // A folder is used as given, so an empty one names none.
            if (request.folder->text.empty())
                return wxString("create: --folder takes a folder, not an empty argument");
        }
        else if (option == "--jobs" && !jobsGiven && i + 1 < args.size())
        {
            const std::optional<size_t> jobs = JobsValue(args[++i].text);
            if (!jobs)
                return wxString::Format("create: --jobs takes a number from 1 to %d, not %s",
                                        static_cast<int>(MAX_JOBS), args[i].text);
            request.jobs = *jobs;
            jobsGiven = true;
        }
        else if (option == "--")
        {
            // Ends the options: a server may then be named like one.
            request.servers.insert(request.servers.end(), args.begin() + i + 1, args.end());
            break;
        }
        else if (option.StartsWith("--"))
            return "create: unknown or repeated option " + option;
        else
            request.servers.push_back(args[i]);
    }
    if (request.servers.empty())
        return wxString("create: name at least one server");
    // The library takes a server's name as text; bytes that are none would
    // reach it as other characters.
    for (const Argument& server : request.servers)
    {
        if (Platform::IsSystemText(server.text))
            continue;
        return "create: the server " + EscapedBytes(Platform::ArgumentBytes(server.exact)) +
               " cannot be represented as text on this system";
    }
    return std::nullopt;
}

int Create(const std::vector<Argument>& args, CommandLineStreams& streams, const std::atomic<bool>& interrupted)
{
    CreateRequest request;
    if (const std::optional<wxString> problem = ParseCreate(args, request))
        return WrongUsage(streams, *problem);
    const std::vector<Argument>& servers = request.servers;

    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start CommandLine::Create");
    const size_t jobs = std::min(request.jobs, servers.size());
    size_t started = 0;
    int status = jobs > 1 ? CreateInWorkers(servers, request.folder, jobs, streams, interrupted, started)
                          : CreateInTurn(servers, TemplateFolder(request.folder), streams, interrupted, started);
    if (interrupted)
    {
        streams.err << "orvane-tickets: interrupted "
                    << Text(EscapeHidden(started < servers.size() ? "before " + servers[started].text
                                                                  : "after " + servers.back().text))
                    << "\n";
        status = EXIT_INTERRUPTED;
    }
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End CommandLine::Create");
    return status;
}

struct SearchRequest
{
    SearchMode mode = SearchMode::Auto;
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
        // Ends the options, and search takes no other arguments.
        if (args[i] == "--")
            return i + 1 < args.size() ? std::optional<wxString>("search: unexpected " + args[i + 1]) : std::nullopt;
        const bool range = args[i] == "--subnet" || args[i] == "--range";
        if (range && !rangeGiven && i + 2 < args.size())
        {
            request.mode = args[i] == "--subnet" ? SearchMode::Subnet : SearchMode::Range;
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
            return "search: unexpected " + args[i];
        }
    }
    return std::nullopt;
}

// Shows the progress on one line of the terminal, and clears it at the end.
void ShowProgress(CommandLineStreams& streams, int percent)
{
    if (!streams.errIsTerminal)
        return;
    if (percent < 0)
        streams.err << "\r\033[K";
    else
        streams.err << "\rSearching Servers... " << percent << "%";
    streams.err.flush();
}

// The servers as CSV: on a terminal with their texts escaped (JSON escapes
// them itself) and lines ending in LF, which the terminal shows as a line
// end of its own, the data itself in a file or a pipe.
std::string CsvForOutput(const CommandLineStreams& streams, std::vector<DiscoveredServer> servers)
{
    if (!streams.outIsTerminal)
        return ServersCsv(servers);
    for (DiscoveredServer& server : servers)
        for (wxString* text : {&server.name, &server.deviceName, &server.ipAddress})
            *text = EscapeHidden(*text);
    return ServersCsv(servers, Platform::LINE_END);
}

int Search(const std::vector<Argument>& args, CommandLineStreams& streams, const std::atomic<bool>& interrupted)
{
    SearchRequest request;
    std::vector<wxString> texts;
    for (const Argument& argument : args)
        texts.push_back(argument.text);
    if (const std::optional<wxString> problem = ParseSearch(texts, request))
        return WrongUsage(streams, *problem);
    const SearchInputCheck check = CheckSearchInputs(request.mode, request.first, request.second);
    if (check != SearchInputCheck::Accepted)
    {
        streams.err << "orvane-tickets: " << MessageForCheck(check).message << "\n";
        return EXIT_WRONG_USAGE;
    }

    // The library takes plain dotted quads only: after this, a range it
    // refuses is one too large for it.
    if (request.mode == SearchMode::Range)
    {
        request.first = PlainAddress(request.first);
        request.second = PlainAddress(request.second);
    }

    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start CommandLine::Search");
    const SearchRangeTexts range = SearchRangeForMode(request.mode, request.first, request.second);
    DiscoveryHooks hooks;
    hooks.progress = [&streams](int percent) { ShowProgress(streams, percent); };
    hooks.stopRequested = [&interrupted] { return interrupted.load(); };
    hooks.stopping = [] {};
    hooks.ended = [](DiscoveryEnd) {};
    hooks.sleep = [](int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); };
    std::vector<DiscoveredServer> found;
    const DiscoveryEnd end = RunDiscovery(range.start.get(), range.end.get(), hooks, found);
    ShowProgress(streams, -1);
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End CommandLine::Search");

    switch (end)
    {
    case DiscoveryEnd::Stopped: streams.err << "orvane-tickets: search cancelled\n"; return EXIT_INTERRUPTED;
    case DiscoveryEnd::Refused:
        streams.err << "orvane-tickets: cannot search from " << range.start.get() << " to " << range.end.get() << ": "
                    << DiscoveryEndReason(end) << "; search a smaller range\n";
        return EXIT_WRONG_USAGE;
    case DiscoveryEnd::Failed: streams.err << "orvane-tickets: Search failed\n"; return EXIT_SOME_FAILED;
    case DiscoveryEnd::Finished: break;
    }
    SortByAddress(found);
    streams.out << (request.json ? ServersJson(found) : CsvForOutput(streams, found));
    return EXIT_ALL_DONE;
}

int RunCommand(const std::vector<Argument>& args, CommandLineStreams& streams, const std::atomic<bool>& interrupted)
{
    if (args.empty())
        return WrongUsage(streams, "name a command");
    const wxString& command = args[0].text;
    if (command == "--help" || command == "-h" || command == "help")
    {
        streams.out << USAGE << HELP;
        return EXIT_ALL_DONE;
    }
    if (command == "--version")
    {
        streams.out << "orvane-tickets " << ORVANE_VERSION << "\n";
        return EXIT_ALL_DONE;
    }
    const std::vector<Argument> rest(args.begin() + 1, args.end());
    if (command != "create" && command != "search")
        return WrongUsage(streams, "unknown command " + command);

    StartProgramLog();
    WriteProgramLayout();
    ParseXML::LoadSaveConfigurationFile(true);
    const int status = command == "create" ? Create(rest, streams, interrupted) : Search(rest, streams, interrupted);
    CloseLog();
    return status;
}

} // namespace

std::string EscapedBytes(const std::string& bytes)
{
    std::string shown;
    for (const unsigned char byte : bytes)
    {
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        shown += byte >= 0x20 && byte < 0x7F ? std::string(1, static_cast<char>(byte)) : std::string(escaped);
    }
    return shown;
}

int RunCommandLine(const std::vector<Platform::ExactArgument>& args, CommandLineStreams streams,
                   const std::atomic<bool>& interrupted)
{
    std::vector<Argument> read;
    for (const Platform::ExactArgument& exact : args)
    {
        const std::optional<wxString> text = Platform::ReadArgument(exact);
        if (!text)
        {
            streams.err << "orvane-tickets: argument " << read.size() + 1 << " cannot be read on this system: "
                        << EscapedBytes(Platform::ArgumentBytes(exact)) << "\n";
            return EXIT_WRONG_USAGE;
        }
        read.push_back({*text, exact});
    }
    const int status = RunCommand(read, streams, interrupted);
    // Output that did not reach its file (a full disk, say) is a failure.
    if (streams.out.flush())
        return status;
    streams.err << "orvane-tickets: could not write standard output\n";
    return status == EXIT_ALL_DONE ? EXIT_SOME_FAILED : status;
}
