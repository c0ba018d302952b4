// The program's main window: the server entry, the template folder and the
// commands that work on them.
#pragma once

#include "DeferredPresses.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

class Nexilo;
struct CreateResult;

// Starts the log in the program's Log folder; called first thing by the main
// dialog's constructor.
void InitLogging();

// The program folder, filled on the first GetInstalledPath.
extern wxString g_installedPath;

// The one server session, alive as long as the main dialog.
extern Nexilo* g_pNexilo;

// The names that one "Create Template" run fetches; empty between runs.
extern std::vector<std::wstring> g_virtualPrinterNames;
extern std::vector<std::wstring> g_presetNames;

class OrvaneTicketsDlg : public wxDialog
{
public:
    enum
    {
        ID_WXBUTTON_SEARCH = 10002,
        ID_WXBUTTON_CREATE = 10004,
        ID_WXBUTTON_CLEAR = 10005,
        ID_WXBUTTON_OPEN = 10006,
        ID_WXEDIT_SERVER = 10007,
        ID_WXEDIT_LOCATION = 10009,
        ID_WXBUTTON_BROWSE = 10011,
    };

    OrvaneTicketsDlg(wxWindow* parent, wxWindowID id, const wxString& title,
                     const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                     long style = wxCAPTION | wxCLOSE_BOX | wxSYSTEM_MENU | wxMINIMIZE_BOX |
                                  wxDIALOG_NO_PARENT);
    ~OrvaneTicketsDlg() override;

    void Init();
    void SetDefaultValues();
    wxString GetInstalledPath();
    wxString GetJDFSaveLocation();
    void CleanApp();

    // ValidateServerAddress of TemplateCommand.h.
    static int ValidateIPAddress(const char* text);

private:
    // Runs Command once the button's event has returned, unless the dialog
    // is closed first. A command that opens a modal window would otherwise
    // hold up whoever pressed the button until the window closes: a screen
    // reader or an automation tool that pressed it through the
    // accessibility interface gets no answer from the program, and cannot
    // read the window it opened.
    template <void (OrvaneTicketsDlg::*Command)(wxCommandEvent&)> void AfterClick(wxCommandEvent& event)
    {
        m_presses.Queue([this, event] {
            wxCommandEvent click(event);
            (this->*Command)(click);
        });
    }

    void OnActivate(wxActivateEvent& event);
    void OnClose(wxCloseEvent& event);
    void WxButton_SearchClick(wxCommandEvent& event);
    void WxButton_CreateClick(wxCommandEvent& event);
    void WxButton_BrowseClick(wxCommandEvent& event);
    void WxButton_CancelClick(wxCommandEvent& event);
    void WxButton_OpenClick(wxCommandEvent& event);

    // The default template folder: JDF inside the program folder.
    wxString DefaultTemplateFolder() const;

    // Tells the operator what a run that reached its server wrote, and shows
    // the template folder.
    void ShowReport(const CreateResult& result);

    wxString m_serverEntry;
    wxString m_templateLocation;
    wxTextCtrl* WxEdit_Server = nullptr;
    wxTextCtrl* WxEdit_Location = nullptr;
    wxButton* WxButton_Create = nullptr;
    wxButton* WxButton_Clear = nullptr;
    wxButton* WxButton_Search = nullptr;
    wxButton* WxButton_Browse = nullptr;
    wxButton* WxButton_Open = nullptr;
    DeferredPresses m_presses{*this};

    wxDECLARE_EVENT_TABLE();
};
