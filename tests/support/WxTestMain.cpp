// GoogleTest entry for test programs that create real windows. wx is started
// in-process on the display that xvfb-run gives; listing the tests works
// without a display. Asserts, stray modal dialogs and error logs fail the
// running test instead of hanging it on a box nobody can press.
#include <gtest/gtest.h>

#include "GuiTest.h"
#include "TestDiagnostics.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>

#include <cstdio>

namespace
{

class TestApp : public wxApp
{
public:
    bool OnInit() override { return true; }
};

// Registered before any wxTEST_DIALOG hook, so it answers only the dialogs
// that no expectation took.
class UnexpectedModalHook : public wxModalDialogHook
{
protected:
    int Enter(wxDialog* dialog) override
    {
        if (RealModalDialogs::Allowed(dialog))
            return wxID_NONE;
        ADD_FAILURE() << "unexpected modal dialog \"" << dialog->GetTitle().utf8_str() << "\"";
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv))
    {
        std::fprintf(stderr, "cannot start wxWidgets: is there a display?\n");
        return 1;
    }
    wxTheApp->CallOnInit();
    ReportWxDiagnosticsToTests();
    UnexpectedModalHook fallback;
    fallback.Register();

    int result;
    {
        // Tests dispatch events through this loop, as the program's main loop would.
        wxEventLoop loop;
        wxEventLoopActivator activate(&loop);
        result = RUN_ALL_TESTS();
    }

    fallback.Unregister();
    wxEntryCleanup();
    return result;
}
