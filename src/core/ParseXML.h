// Reads and writes the program's XML files: the remembered template folder
// and the server password in Configuration/Config.xml, and the JDF ticket
// templates written from the two master files beside it.
#pragma once

#include <wx/string.h>
#include <wx/xml/xml.h>

#include <set>
#include <string>
#include <vector>

// What a run of the ticket writer met besides the tickets it wrote.
struct TicketRun
{
    // At least one ticket was written, whatever happened after it.
    bool written = false;
    // The tickets' file names written, each once: a name the server lists
    // twice writes one file.
    std::set<wxString> ticketFiles;
    // A ticket could not be written (folder missing or not writable, disk
    // full); the run stopped there.
    bool writeFailed = false;
    // Names skipped because their tickets' file names cannot be file names
    // (or the names hold a character that XML cannot), in the list's order.
    std::vector<wxString> unusableNames;
    // The file names of tickets not written because a folder has their
    // name, in the list's order; the run went on with the next.
    std::vector<wxString> blockedTickets;
    // The master's path when it could not be read (missing, unreadable, not
    // XML, or its root not JDF), so that no ticket could be written; empty
    // otherwise.
    wxString unreadableMaster;
};

class ParseXML
{
public:
    // Loads (true) or saves (false) Config.xml. Saving rewrites the template
    // folder of an existing file only; a missing or broken file is never
    // created or replaced, and a file is not replaced by one that would not
    // load again with the folder.
    static bool LoadSaveConfigurationFile(bool load);

    // Stores the template folder to save; an empty path becomes "Location",
    // the word for "no folder chosen", in the caller's string too.
    static void SetJDFTemplatePath(wxString& path);

    // The password for print-server logins, from the "ServerPassword"
    // element of Config.xml; empty when the file has none.
    static std::string GetServerPassword();

    // The configuration file's path, as the operator is told it.
    static const wxString& GetConfigurationPath();

    // Write one ticket per name into <folder>/<server>/ from the master file,
    // as VP_<name>.jdf or Preset_<name>.jdf. True when at least one ticket
    // was written and no write failed. A name whose ticket's file name
    // cannot be a file name is skipped, and so is a ticket whose file name a
    // folder holds; the first other failed write ends the run. run, when
    // given, receives what was skipped, whether a write failed and whether
    // the master could be read.
    static bool LoadSaveMasterXMLFileVP(std::vector<std::wstring> names, wxString folder,
                                        wxString server, TicketRun* run = nullptr);
    static bool LoadSaveMasterXMLFilePreset(std::vector<std::wstring> names, wxString folder,
                                            wxString server, TicketRun* run = nullptr);

    // Saves one ticket into the server's folder inside folder, creating that
    // one folder level when missing. False when the ticket was not written,
    // among others when the ticket's file name cannot be a plain file name
    // or is too long for one, or name holds a character that XML cannot.
    static bool SaveJDFTicket(const wxXmlDocument& document, wxString name, wxString folder,
                              wxString server, bool virtualPrinter);

    ParseXML() = delete;
};

// The template folder as last loaded or set.
wxString GetJDFTemplatePath();
