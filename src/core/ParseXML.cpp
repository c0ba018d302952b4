#include "ParseXML.h"

#include "FileCalls.h"
#include "FileNames.h"
#include "NewFile.h"
#include "ProgramFolders.h"
#include "SafeSave.h"
#include "XmlText.h"
#include "log.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include <optional>
#include <utility>

namespace
{

const char* const SOURCE = "src/ParseXML";

wxString s_JDFTemplatePath;
std::string s_serverPassword;

// What differs between virtual-printer and preset tickets.
struct TicketKind
{
    wxString featurePrefix;
    const char* startLine; // null: the operation writes no lines of its own
    const char* endLine;
    bool virtualPrinter;
};

const TicketKind VIRTUAL_PRINTER_TICKET = {"CalvexVirtualPrinter ",
                                           "Start ParseXML::LoadSaveMasterXMLFileVP",
                                           "End ParseXML::LoadSaveMasterXMLFileVP", true};
const TicketKind PRESET_TICKET = {"CalvexJobPresets ", nullptr, nullptr, false};

void LogLine(const char* line)
{
    if (line)
        WriteLog(SOURCE, __LINE__, LOG_DEBUG, "%s", line);
}

// False when wx cannot write the document (a name the declared encoding
// cannot hold) or the file cannot be replaced.
bool SaveDocument(const XmlTextWithChangingRoot& document, const wxString& path, Durability durability)
{
    const std::string text = document.Text();
    return !text.empty() && SaveReplacing(path, text, durability);
}

wxString TicketFileName(const wxString& name, bool virtualPrinter)
{
    return (virtualPrinter ? "VP_" : "Preset_") + name + ".jdf";
}

// A ticket's file name as the file system tells names apart: where case does
// not count, names that differ in case only are one file.
wxString TicketFileKey(const wxString& name, bool virtualPrinter)
{
    const wxString fileName = TicketFileName(name, virtualPrinter);
    return wxFileName::IsCaseSensitive() ? fileName : fileName.Lower();
}

enum class TicketSave
{
    Saved,
    UnusableName,   // the ticket's file name cannot be one; the next name may well work
    FolderInTheWay, // a folder has the ticket's file name; the next name may well work
    Failed          // the folder or the disk is at fault; every later write would fail too
};

TicketSave SaveTicket(const XmlTextWithChangingRoot& document, const wxString& name, const wxString& folder,
                      const wxString& server, bool virtualPrinter)
{
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start ParseXML::SaveJDFTicket");
    const wxString serverFolder = Platform::WithSeparator(folder) + server;
    // A folder that cannot be made is the caller's to report, once.
    if (!Platform::MakeFolder(serverFolder))
        return TicketSave::Failed;

    TicketSave result = TicketSave::UnusableName;
    const wxString fileName = TicketFileName(name, virtualPrinter);
    // The name goes into the ticket too: one with a character that XML
    // cannot hold would give a ticket that no reader accepts.
    // A name from the server becomes part of a file name; a file name that
    // could leave the server's folder or is not a plain name is refused. The
    // ticket's whole file name is judged: "LPT1" is a device on Windows,
    // "VP_LPT1.jdf" is not.
    if (Platform::IsPlainFileName(fileName) && IsXmlText(name) && Platform::FileNameFits(serverFolder, fileName))
    {
        const wxString path = serverFolder + wxFILE_SEP_PATH + fileName;
        if (SaveDocument(document, path, Durability::Normal))
            result = TicketSave::Saved;
        else
            result = wxFileName::DirExists(path) ? TicketSave::FolderInTheWay : TicketSave::Failed;
    }
    else
    {
        WriteLog(SOURCE, __LINE__, LOG_DEBUG, "SaveJDFTicket - the name cannot name a ticket");
    }
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End ParseXML::SaveJDFTicket");
    return result;
}

// Sets the ticket's names on the master's root, in attribute order, and
// saves the ticket when NamedFeatures is reached, so a DescriptiveName that
// follows it does not reach the ticket. The master's own values are put back
// afterwards: every ticket starts from the master as stored, without the
// cost of copying the document for each name. Returns whether the run may go on.
bool WriteTicket(wxXmlDocument& master, const XmlTextWithChangingRoot& text, const TicketKind& kind,
                 const wxString& name, const wxString& folder, const wxString& server, TicketRun& run)
{
    static const wxString DESCRIPTIVE_NAME = wxS("DescriptiveName");
    static const wxString NAMED_FEATURES = wxS("NamedFeatures");
    std::vector<std::pair<wxXmlAttribute*, wxString>> changed;
    bool carryOn = true;
    for (wxXmlAttribute* attribute = master.GetRoot()->GetAttributes(); attribute && carryOn;
         attribute = attribute->GetNext())
    {
        if (attribute->GetName().IsSameAs(DESCRIPTIVE_NAME, false))
        {
            changed.emplace_back(attribute, attribute->GetValue());
            attribute->SetValue(name);
        }
        if (attribute->GetName().IsSameAs(NAMED_FEATURES, false))
        {
            changed.emplace_back(attribute, attribute->GetValue());
            attribute->SetValue(kind.featurePrefix + name);
            switch (SaveTicket(text, name, folder, server, kind.virtualPrinter))
            {
            case TicketSave::Saved:
                run.written = true;
                run.ticketFiles.insert(TicketFileKey(name, kind.virtualPrinter));
                break;
            case TicketSave::UnusableName: run.unusableNames.push_back(name); break;
            case TicketSave::FolderInTheWay:
                run.blockedTickets.push_back(TicketFileName(name, kind.virtualPrinter));
                break;
            case TicketSave::Failed: run.writeFailed = true; carryOn = false; break;
            }
        }
    }
    for (const auto& [attribute, value] : changed)
        attribute->SetValue(value);
    return carryOn;
}

bool WriteTickets(const TicketKind& kind, const wxString& masterPath,
                  const std::vector<std::wstring>& names, const wxString& folder,
                  const wxString& server, TicketRun* report)
{
    LogLine(kind.startLine);
    TicketRun run;

    // Parsed once for the whole run.
    wxXmlDocument master;
    bool loaded;
    {
        wxLogNull quiet;
        loaded = master.Load(masterPath, "UTF-8", 0);
    }
    if (loaded && master.GetRoot()->GetName().IsSameAs("JDF", false))
    {
        // An empty list touches no file, not even a stale one.
        if (!names.empty())
            RemoveStaleTemporaries(Platform::WithSeparator(folder) + server);
        // Only the root's attributes differ between the tickets.
        const XmlTextWithChangingRoot text(master);
        for (const std::wstring& name : names)
        {
            if (!WriteTicket(master, text, kind, name, folder, server, run))
                break;
        }
    }
    else
    {
        run.unreadableMaster = masterPath;
    }

    if (report)
        *report = run;
    if (run.writeFailed)
        return false;
    LogLine(kind.endLine);
    return run.written;
}

// The text of an element: its first child's content, empty when it has none.
wxString ElementText(const wxXmlNode* element)
{
    const wxXmlNode* child = element->GetChildren();
    return child ? child->GetContent() : wxString();
}

// Sets an element's text, giving it a text child when it has none, so that an
// empty element still receives the folder on save.
void SetElementText(wxXmlNode* element, const wxString& text)
{
    if (wxXmlNode* child = element->GetChildren())
        child->SetContent(text);
    else
        element->AddChild(new wxXmlNode(wxXML_TEXT_NODE, wxString(), text));
}

bool IsElementNamed(const wxXmlNode* node, const char* name)
{
    return node->GetType() == wxXML_ELEMENT_NODE && node->GetName().IsSameAs(name, false);
}

const char* const FOLDER_ELEMENT = "JDFTemplateFolderPath";

// What Config.xml holds for the program, from the root's direct children:
// the folder of the last folder element, if any, and the password of the
// last "ServerPassword" element, empty without one.
struct ConfigValues
{
    std::optional<wxString> folder;
    std::string password;

    bool operator==(const ConfigValues& other) const
    {
        return folder == other.folder && password == other.password;
    }
};

ConfigValues ValuesOf(const wxXmlDocument& document)
{
    ConfigValues values;
    for (const wxXmlNode* child = document.GetRoot()->GetChildren(); child; child = child->GetNext())
    {
        if (IsElementNamed(child, FOLDER_ELEMENT))
            values.folder = ElementText(child);
        else if (IsElementNamed(child, "ServerPassword"))
            values.password = ElementText(child).utf8_string();
    }
    return values;
}

// True when text, a Config.xml about to be saved, loads again with the values
// of the document it was made from. It does not when the folder holds a
// character that XML cannot, or breaks the markup of a first child that is
// not text (a CDATA section, a comment), or when that child cannot carry
// text, or when the indentation of the save changes a text of mixed content.
bool ReadsBack(const std::string& text, const wxXmlDocument& saved)
{
    wxMemoryInputStream stream(text.data(), text.size());
    wxXmlDocument document;
    {
        wxLogNull quiet;
        if (!document.Load(stream, "UTF-8", 0))
            return false;
    }
    return ValuesOf(document) == ValuesOf(saved);
}

} // namespace

bool ParseXML::LoadSaveConfigurationFile(bool load)
{
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start ParseXML::LoadSaveConfigurationFile");
    const wxString& path = ParseXML::GetConfigurationPath();

    wxXmlDocument document;
    bool result;
    {
        // A missing or broken file is a result here, not a message for the operator.
        wxLogNull quiet;
        result = document.Load(path, "UTF-8", 0);
    }
    if (result && load)
    {
        const ConfigValues values = ValuesOf(document);
        if (values.folder)
            s_JDFTemplatePath = *values.folder;
        s_serverPassword = values.password;
    }
    else if (result)
    {
        for (wxXmlNode* child = document.GetRoot()->GetChildren(); child; child = child->GetNext())
        {
            if (IsElementNamed(child, FOLDER_ELEMENT))
                SetElementText(child, s_JDFTemplatePath);
        }
        // A file that would not load again as it is meant to loses the
        // folder or the password, or the whole file: keep the old one. It
        // is kept on disk before it replaces the old file: it holds the
        // operator's folder and the server password, so it is private too.
        const std::string text = XmlText(document);
        RemoveStaleTemporaries(wxFileName(path).GetPath());
        result = !text.empty() && ReadsBack(text, document) &&
                 SaveReplacing(path, text, Durability::Synced, nullptr, Platform::FileAccess::Private);
    }

    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End ParseXML::LoadSaveConfigurationFile");
    return result;
}

void ParseXML::SetJDFTemplatePath(wxString& path)
{
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start ParseXML::SetJDFTemplatePath");
    if (path.empty())
        path = "Location";
    s_JDFTemplatePath = path;
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End ParseXML::SetJDFTemplatePath");
}

const wxString& ParseXML::GetConfigurationPath()
{
    static const wxString path = Platform::ProgramFolders().configuration + "Config.xml";
    return path;
}

std::string ParseXML::GetServerPassword()
{
    return s_serverPassword;
}

bool ParseXML::LoadSaveMasterXMLFileVP(std::vector<std::wstring> names, wxString folder,
                                       wxString server, TicketRun* run)
{
    static const wxString masterPath = Platform::ProgramFolders().masters + "MasterJDFVP.xml";
    return WriteTickets(VIRTUAL_PRINTER_TICKET, masterPath, names, folder, server, run);
}

bool ParseXML::LoadSaveMasterXMLFilePreset(std::vector<std::wstring> names, wxString folder,
                                           wxString server, TicketRun* run)
{
    static const wxString masterPath = Platform::ProgramFolders().masters + "MasterJDFPreset.xml";
    return WriteTickets(PRESET_TICKET, masterPath, names, folder, server, run);
}

bool ParseXML::SaveJDFTicket(const wxXmlDocument& document, wxString name, wxString folder,
                             wxString server, bool virtualPrinter)
{
    return SaveTicket(XmlTextWithChangingRoot(document), name, folder, server, virtualPrinter) == TicketSave::Saved;
}

wxString GetJDFTemplatePath()
{
    return s_JDFTemplatePath;
}
