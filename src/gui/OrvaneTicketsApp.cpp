#include "OrvaneTicketsApp.h"

#include "OrvaneTicketsDlg.h"
#include "ProgramFolders.h"
#include "Translations.h"
#include "log.h"

#include <wx/bitmap.h>
#include <wx/log.h>
#include <wx/utils.h>
#include <wx/weakref.h>

wxSingleInstanceChecker* g_pSingleInstanceChecker = nullptr;

namespace
{

const char* const SOURCE = "src/OrvaneTicketsApp";

} // namespace

wxIMPLEMENT_APP(OrvaneTicketsApp);

bool OrvaneTicketsApp::OnInit()
{
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start OrvaneTicketsApp::OnInit");
    bool result = false;
    // Before any window or message, so that all of them speak the operator's language.
    UseOperatorLanguage(Platform::ProgramFolder());
    // The lock lives in the user's home folder: one running copy per user.
    g_pSingleInstanceChecker = new wxSingleInstanceChecker("OrvaneTickets", wxEmptyString);
    if (g_pSingleInstanceChecker->IsAnotherRunning())
    {
        wxLogError(_("Another instance of Orvane Tickets is already running, aborting."));
    }
    else
    {
        wxSplashScreen* splash = DisplaySplashScreen();
        // The splash is the only thing the operator sees during this pause;
        // no events run, so it stays up until it is closed below.
        wxSleep(3);
        if (splash)
        {
            splash->Close(true);
            // Normally the closing splash itself; a window being destroyed
            // may no longer count as the top window, so there may be none.
            if (wxWindow* top = GetTopWindow())
                top->Show(false);
            delete splash;
        }
        auto* dialog = new OrvaneTicketsDlg(nullptr, 1, "Orvane Tickets");
        SetTopWindow(dialog);
        dialog->Show(true);
        dialog->SetDefaultValues();
        result = true;
    }
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End OrvaneTicketsApp::OnInit");
    if (result)
        WriteProgramLayout();
    return result;
}

int OrvaneTicketsApp::OnExit()
{
    delete g_pSingleInstanceChecker;
    g_pSingleInstanceChecker = nullptr;
    return 0;
}

wxSplashScreen* OrvaneTicketsApp::DisplaySplashScreen()
{
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start OrvaneTicketsApp::DisplaySplashScreen");
    wxBitmap bitmap;
    {
        // A missing splash is not an error worth a message.
        wxLogNull quiet;
        bitmap.LoadFile(Platform::ProgramFolders().splash, wxBITMAP_TYPE_BMP);
    }
    // The splash closes and deletes itself when its time-out runs out
    // during wxYield (a large picture takes that long to paint), so it is
    // watched: a splash that is gone is no splash.
    wxWeakRef<wxSplashScreen> splash;
    if (bitmap.IsOk())
    {
        splash = new wxSplashScreen(bitmap, wxSPLASH_CENTRE_ON_SCREEN | wxSPLASH_TIMEOUT, 1000,
                                    nullptr, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                    wxSIMPLE_BORDER | wxSTAY_ON_TOP);
    }
    wxYield();
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End OrvaneTicketsApp::DisplaySplashScreen");
    return splash.get();
}
