/*
 * Builds the main dialog, loads the configuration and creates the server session when constructed,
 * and saves the configuration when closed. The Search, Create, Browse and Open buttons run through
 * AfterClick, so they wait in m_presses until the click event has returned; Clear runs at once.
 * Create reads the server entry and the template folder and passes them, with the session in
 * g_pNexilo and the two global name lists, to CreateTemplates. How that run ends decides which
 * message is shown and whether the location field and Open are updated. The caller must call
 * SetDefaultValues after construction to fill the location field.
 */
#include "OrvaneTicketsDlg.h"

#include "CDlgAddServer.h"
#include "Nexilo.h"
#include "ParseXML.h"
#include "Desktop.h"
#include "ProgramFolders.h"
#include "TemplateCommand.h"
#include "log.h"

#include <wx/dirdlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/valtext.h>

#include <optional>

// Starts empty, so the first GetInstalledPath sets it to the program folder and later calls return
// that value unchanged.
wxString g_installedPath;
// Created last by the constructor. The destructor disconnects it before deleting it, then sets the
// pointer back to null.
Nexilo* g_pNexilo = nullptr;
// Passed by reference, with g_presetNames, to CreateTemplates on each Create press.
std::vector<std::wstring> g_virtualPrinterNames;
std::vector<std::wstring> g_presetNames;

namespace
{

// The source name that every WriteLog in this file passes with its line number.
const char* const SOURCE = "src/OrvaneTicketsDlg";

} // namespace

// Only starts the program log; the constructor calls it before Init, so Init's WriteLog calls come
// after it.
void InitLogging()
{
    StartProgramLog();
}

// clang-format off
wxBEGIN_EVENT_TABLE(OrvaneTicketsDlg, wxDialog)
    EVT_ACTIVATE(OrvaneTicketsDlg::OnActivate)
    EVT_CLOSE(OrvaneTicketsDlg::OnClose)
    EVT_BUTTON(ID_WXBUTTON_SEARCH, OrvaneTicketsDlg::AfterClick<&OrvaneTicketsDlg::WxButton_SearchClick>)
    EVT_BUTTON(ID_WXBUTTON_CREATE, OrvaneTicketsDlg::AfterClick<&OrvaneTicketsDlg::WxButton_CreateClick>)
    EVT_BUTTON(ID_WXBUTTON_BROWSE, OrvaneTicketsDlg::AfterClick<&OrvaneTicketsDlg::WxButton_BrowseClick>)
    EVT_BUTTON(ID_WXBUTTON_CLEAR, OrvaneTicketsDlg::WxButton_CancelClick)
    EVT_BUTTON(ID_WXBUTTON_OPEN, OrvaneTicketsDlg::AfterClick<&OrvaneTicketsDlg::WxButton_OpenClick>)
wxEND_EVENT_TABLE()
// clang-format on

OrvaneTicketsDlg::OrvaneTicketsDlg(wxWindow* parent, wxWindowID id, const wxString& title,
                                   const wxPoint& pos, const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    // The order is logging, controls, installed path, configuration, then session;
    // SetDefaultValues is left to the caller.
    InitLogging();
    Init();
    // GetInstalledPath already assigns g_installedPath; this stores the same value again.
    g_installedPath = GetInstalledPath();
    // Called with true here and with false in OnClose, where the template path is set first.
    ParseXML::LoadSaveConfigurationFile(true);
    g_pNexilo = new Nexilo;
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End OrvaneTicketsDlg::OrvaneTicketsDlg");
}

OrvaneTicketsDlg::~OrvaneTicketsDlg()
{
    if (g_pNexilo)
    {
        // The session is disconnected while it still exists; only then is it deleted.
        g_pNexilo->Disconnect();
        delete g_pNexilo;
        g_pNexilo = nullptr;
    }
}

void OrvaneTicketsDlg::Init()
{
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start OrvaneTicketsDlg::Init");
    // The 8-point bold font is used by the group box and both captions.
    const wxFont font(wxFontInfo(8).Bold());

    auto* mainColumn = new wxBoxSizer(wxVERTICAL);
    mainColumn->AddSpacer(12);

    auto* groupBox = new wxStaticBox(this, wxID_ANY, _("Calvex Virtual Printer Configuration"));
    groupBox->SetFont(font);
    auto* groupSizer = new wxStaticBoxSizer(groupBox, wxVERTICAL);

    auto* serverCaption = new wxStaticText(this, wxID_ANY, _("Server IP/Name"));
    serverCaption->SetFont(font);
    WxButton_Search = new wxButton(this, ID_WXBUTTON_SEARCH, _("Search"));
    WxEdit_Server = new wxTextCtrl(this, ID_WXEDIT_SERVER, _("ServerIP/Name"), wxDefaultPosition,
                                   wxSize(190, -1), wxTE_PROCESS_ENTER,
                                   wxTextValidator(wxFILTER_ASCII, &m_serverEntry));
    WxEdit_Server->SetMaxLength(15);
    // The buttons' flags name no alignment and have no border: they only
    // reserve their place in the row.
    const int buttonFlags = wxTOP | wxBOTTOM | wxLEFT | wxRESERVE_SPACE_EVEN_IF_HIDDEN;
    auto* serverRow = new wxBoxSizer(wxHORIZONTAL);
    serverRow->AddSpacer(3);
    serverRow->Add(serverCaption, 21);
    serverRow->AddSpacer(7);
    serverRow->Add(WxEdit_Server);
    serverRow->Add(WxButton_Search, 9, buttonFlags);

    auto* locationCaption = new wxStaticText(this, wxID_ANY, _("JDF Ticket Template Location"));
    locationCaption->SetFont(font);
    WxButton_Browse = new wxButton(this, ID_WXBUTTON_BROWSE, _("..."));
    WxEdit_Location = new wxTextCtrl(this, ID_WXEDIT_LOCATION, _("JDF Template Loc"),
                                     wxDefaultPosition, wxSize(190, -1), wxTE_PROCESS_ENTER,
                                     wxTextValidator(wxFILTER_ASCII, &m_templateLocation));
    // Read-only: the location changes only through Browse, Create's report, Clear or
    // SetDefaultValues.
    WxEdit_Location->SetEditable(false);
    auto* locationRow = new wxBoxSizer(wxHORIZONTAL);
    locationRow->Add(locationCaption);
    locationRow->AddSpacer(21);
    locationRow->Add(WxEdit_Location);
    locationRow->Add(WxButton_Browse, 9, buttonFlags);

    groupSizer->AddSpacer(5);
    groupSizer->Add(serverRow);
    groupSizer->AddSpacer(5);
    groupSizer->Add(locationRow);
    groupSizer->AddSpacer(5);
    mainColumn->Add(groupSizer, 0, wxEXPAND | wxALL);
    mainColumn->AddSpacer(5);
    mainColumn->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                     wxLI_HORIZONTAL),
                    0, wxEXPAND);
    mainColumn->AddSpacer(5);

    // In a horizontal row only vertical alignment applies, so the buttons
    // need no flags of their own; the row itself is aligned right.
    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    buttonRow->AddSpacer(25);
    WxButton_Create = new wxButton(this, ID_WXBUTTON_CREATE, _("Create Template"));
    buttonRow->Add(WxButton_Create);
    buttonRow->AddSpacer(5);
    WxButton_Clear = new wxButton(this, ID_WXBUTTON_CLEAR, _("Clear"));
    buttonRow->Add(WxButton_Clear);
    buttonRow->AddSpacer(5);
    WxButton_Open = new wxButton(this, ID_WXBUTTON_OPEN, _("Open"));
    buttonRow->Add(WxButton_Open);
    mainColumn->Add(buttonRow, 0, wxALIGN_RIGHT);
    mainColumn->AddSpacer(5);

    auto* outerRow = new wxBoxSizer(wxHORIZONTAL);
    outerRow->AddSpacer(12);
    outerRow->Add(mainColumn);
    outerRow->AddSpacer(12);
    SetSizer(outerRow);
    // Fits the dialog to the sizers' minimum size and keeps it from shrinking below that.
    GetSizer()->SetSizeHints(this);
    SetIcons(Platform::ProgramIcons());

    // What a screen reader speaks: the fields by their captions, and the
    // browse button by what it does rather than by its "...".
    Platform::NameByCaption(*WxEdit_Server, *serverCaption);
    Platform::NameByCaption(*WxEdit_Location, *locationCaption);
    Platform::SetAccessibleName(*WxButton_Browse, _("Browse"));
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End OrvaneTicketsDlg::Init");
}

void OrvaneTicketsDlg::SetDefaultValues()
{
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start OrvaneTicketsDlg::SetDefaultValues");
    // Disabled and greyed, yet Create, Open and OnClose still read its value.
    WxEdit_Location->Enable(false);
    WxEdit_Location->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    const wxString remembered = GetJDFTemplatePath();
    // A remembered value of exactly "Location" is shown as the default template folder instead.
    WxEdit_Location->SetValue(remembered == "Location" ? DefaultTemplateFolder() : remembered);
    WxEdit_Server->SetToolTip(_("Enter Server IP/Name"));
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End OrvaneTicketsDlg::SetDefaultValues");
}

wxString OrvaneTicketsDlg::GetInstalledPath()
{
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start OrvaneTicketsDlg::GetInstalledPath");
    // Only the first call asks for the program folder.
    if (g_installedPath.empty())
        g_installedPath = Platform::ProgramFolder();
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End OrvaneTicketsDlg::GetInstalledPath");
    return g_installedPath;
}

wxString OrvaneTicketsDlg::GetJDFSaveLocation()
{
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start OrvaneTicketsDlg::GetJDFSaveLocation");
    // Both an empty value and "Location" fall back to the default folder, and the fallback is
    // stored in the member.
    if (m_templateLocation.empty() || m_templateLocation == "Location")
        m_templateLocation = DefaultTemplateFolder();
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End OrvaneTicketsDlg::GetJDFSaveLocation");
    return m_templateLocation;
}

wxString OrvaneTicketsDlg::DefaultTemplateFolder() const
{
    return Platform::ProgramFolders().templates;
}

void OrvaneTicketsDlg::WxButton_SearchClick(wxCommandEvent&)
{
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start OrvaneTicketsDlg::WxButton_SearchClick");
    try
    {
        // The dialog is modal. Its address replaces the server entry only when it is non-empty, so
        // closing it without a choice leaves the entry as it was.
        CDlgAddServer search(this, wxID_ANY, wxEmptyString);
        search.CreateControls();
        search.CenterOnScreen(wxBOTH);
        search.ShowModal();
        if (!search.GetServerIpAddress().empty())
            WxEdit_Server->SetValue(search.GetServerIpAddress());
    }
    catch (...)
    {
        // A failed search leaves the main dialog as it was.
        WriteLog(SOURCE, __LINE__, LOG_DEBUG,
                 "Exception in KettrinDlg::WxButton_SearchClick - DoDiscovery");
    }
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End OrvaneTicketsDlg::WxButton_SearchClick");
}

int OrvaneTicketsDlg::ValidateIPAddress(const char* text)
{
    // A static pass-through, usable without a dialog.
    return ValidateServerAddress(text);
}

void OrvaneTicketsDlg::WxButton_CreateClick(wxCommandEvent&)
{
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start OrvaneTicketsDlg::WxButton_CreateClick");
    // CreateTemplates reads the folder through hooks.folder, that is GetJDFSaveLocation. For
    // example, a field of "  D:\T " gives "D:\T", and an empty field gives the default folder.
    m_templateLocation = WxEdit_Location->GetValue();
    m_templateLocation.Trim(true).Trim(false);
    // The busy cursor exists only while hooks.reaching last reported true. If the run ends while
    // still reaching, the cursor is removed when this method returns.
    std::optional<wxBusyCursor> busy;
    CreateHooks hooks;
    hooks.folder = [this] { return GetJDFSaveLocation(); };
    hooks.reaching = [&busy](bool reaching) {
        if (reaching)
            busy.emplace();
        else
            busy.reset();
    };
    const CreateResult result =
        CreateTemplates(*g_pNexilo, WxEdit_Server->GetValue(), g_virtualPrinterNames, g_presetNames, hooks);
    // The member takes the server as CreateTemplates returned it, whichever way the run ended.
    m_serverEntry = result.server;
    switch (result.end)
    {
    // Only Refused returns early: it selects the entry, and the closing log line is not written.
    case CreateEnd::Refused:
        // The entry stays selected for correction; the command ends here.
        wxMessageBox(result.message.text, "Error", wxICON_ERROR, this);
        WxEdit_Server->SelectAll();
        return;
    case CreateEnd::EmptyEntry: wxMessageBox(result.message.text, "Error", wxICON_ERROR, this); break;
    case CreateEnd::Unreachable:
        wxMessageBox(result.message.text, "Information", wxICON_INFORMATION, this);
        break;
    // Only a run that reached its server updates the location field and enables Open.
    case CreateEnd::Reached: ShowReport(result); break;
    }
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End OrvaneTicketsDlg::WxButton_CreateClick");
}

void OrvaneTicketsDlg::ShowReport(const CreateResult& result)
{
    const TemplateMessage& message = result.message;
    // The message's failure flag picks both the title and the icon.
    wxMessageBox(message.text, message.failure ? "Error" : "Information",
                 message.failure ? wxICON_ERROR : wxICON_INFORMATION, this);
    WxEdit_Location->SetValue(result.folder);
    WxButton_Open->Enable();
}

void OrvaneTicketsDlg::WxButton_BrowseClick(wxCommandEvent&)
{
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start OrvaneTicketsDlg::WxButton_BrowseClick");
    const wxString current = WxEdit_Location->GetValue();
    // The picker starts at the field's current value, or at "/" when the field is empty.
    wxDirDialog picker(this, _("Choose a location..."), current.empty() ? wxString("/") : current,
                       wxDD_DEFAULT_STYLE);
    if (picker.ShowModal() == wxID_OK)
        WxEdit_Location->SetValue(picker.GetPath());
    // Open is enabled whenever the field holds text, even when the picker was cancelled.
    if (!WxEdit_Location->GetValue().empty())
        WxButton_Open->Enable();
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End OrvaneTicketsDlg::WxButton_BrowseClick");
}

void OrvaneTicketsDlg::WxButton_CancelClick(wxCommandEvent&)
{
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start OrvaneTicketsDlg::WxButton_CancelClick");
    // Empties both fields and disables Open; m_serverEntry and m_templateLocation keep their
    // values until the next Create or close.
    WxEdit_Server->Clear();
    WxEdit_Location->Clear();
    WxButton_Open->Disable();
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End OrvaneTicketsDlg::WxButton_CancelClick");
}

void OrvaneTicketsDlg::WxButton_OpenClick(wxCommandEvent&)
{
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start OrvaneTicketsDlg::WxButton_OpenClick");
    const wxString server = WxEdit_Server->GetValue();
    // With a server named, Open shows that server's ticket folder.
    const wxString target = WxEdit_Location->GetValue() + wxFILE_SEP_PATH + server;
    // OpenFolder returns false when the folder does not exist, for example before any template has
    // been created for this server.
    if (!Platform::OpenFolder(target))
    {
        wxMessageBox("Error opening folder \"" + server + "\". Please first create JDF templates.",
                     "Error", wxICON_ERROR, this);
    }
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End OrvaneTicketsDlg::WxButton_OpenClick");
}

void OrvaneTicketsDlg::OnActivate(wxActivateEvent&)
{
    // Not skipped, so the base class does not move the focus back to the
    // last focused control whenever the window is activated.
}

void OrvaneTicketsDlg::OnClose(wxCloseEvent&)
{
    // Presses not yet run are dropped: the dialog is going.
    m_presses.WindowClosing();
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start OrvaneTicketsDlg::OnClose");
    // The field's current value becomes the saved template path, which the configuration then
    // writes.
    m_templateLocation = WxEdit_Location->GetValue();
    ParseXML::SetJDFTemplatePath(m_templateLocation);
    ParseXML::LoadSaveConfigurationFile(false);
    CloseLog();
    CleanApp();
    // The event is not skipped; Destroy deletes the dialog, and its destructor disconnects the
    // session.
    Destroy();
}

void OrvaneTicketsDlg::CleanApp()
{
    // Does nothing but write its two log lines.
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start OrvaneTicketsDlg::CleanApp");
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End OrvaneTicketsDlg::CleanApp");
}
