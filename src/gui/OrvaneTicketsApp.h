// The application: one running copy, a splash, then the main dialog.
#pragma once

#include <wx/app.h>
#include <wx/snglinst.h>
#include <wx/splash.h>

extern wxSingleInstanceChecker* g_pSingleInstanceChecker;

class OrvaneTicketsApp : public wxApp
{
public:
    bool OnInit() override;
    int OnExit() override;
    wxSplashScreen* DisplaySplashScreen();
};
