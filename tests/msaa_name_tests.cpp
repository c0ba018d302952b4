// What Microsoft Active Accessibility gives a screen reader for the dialogs'
// controls: asked as a reader asks, through AccessibleObjectFromWindow on
// each control's window, in this process.
#include "CDlgAddServer.h"
#include "OrvaneTicketsDlg.h"

#include "GuiTest.h"
#include "MainDialogHarness.h"
#include "NexiloFake.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <oleacc.h>

#include <memory>
#include <utility>
#include <vector>

namespace
{

// A text the window's accessible object gives for itself (get is its
// get_accName or get_accDescription); "(none)" when the system gives no object.
template <class Get> wxString ReaderText(wxWindow* window, Get get)
{
    IAccessible* accessible = nullptr;
    if (FAILED(AccessibleObjectFromWindow(window->GetHWND(), OBJID_CLIENT, __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&accessible))))
        return "(none)";
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR got = nullptr;
    wxString text;
    if ((accessible->*get)(self, &got) == S_OK && got != nullptr)
        text = wxString(got, SysStringLen(got));
    SysFreeString(got);
    accessible->Release();
    return text;
}

wxString ReaderName(wxWindow* control)
{
    return ReaderText(control, &IAccessible::get_accName);
}

using Names = std::vector<std::pair<int, const char*>>;

// Each control of dialog, by id, gives the reader its name.
void ExpectReaderNames(wxWindow& dialog, const Names& names)
{
    for (const auto& [id, name] : names)
        EXPECT_EQ(ReaderName(dialog.FindWindow(id)), name);
}

class MsaaNameTest : public MainDialogHarness
{
};

TEST_F(MsaaNameTest, MainDialogFieldsAndBrowseButton)
{
    Open();
    ExpectReaderNames(*m_dialog, {
                                     {OrvaneTicketsDlg::ID_WXEDIT_SERVER, "Server IP/Name"},
                                     {OrvaneTicketsDlg::ID_WXEDIT_LOCATION, "JDF Ticket Template Location"},
                                     {OrvaneTicketsDlg::ID_WXBUTTON_BROWSE, "Browse"},
                                     {OrvaneTicketsDlg::ID_WXBUTTON_CREATE, "Create Template"},
                                 });
}

TEST_F(MsaaNameTest, SearchDialogFieldsAndList)
{
    NexiloFake::Script script;
    script.discovery.progress = {100.0f};
    NexiloFake::Start(script);
    auto search = std::make_unique<CDlgAddServer>(nullptr, wxID_ANY, wxEmptyString);
    search->CreateControls();
    search->Show();
    // The automatic search ends before the dialog goes.
    auto* status = search->FindWindow(CDlgAddServer::ID_STATUS);
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !status->IsShown(); }));
    ExpectReaderNames(*search, {
                                   {CDlgAddServer::ID_MODE, "Search:"},
                                   {CDlgAddServer::ID_FIRST_ADDRESS, "From"},
                                   {CDlgAddServer::ID_SECOND_ADDRESS, "To"},
                                   {CDlgAddServer::ID_FILTER, "Filter by keyword:"},
                                   {CDlgAddServer::ID_RESULTS, "Search Results:"},
                                   {CDlgAddServer::ID_GO, "Go"},
                               });
    // The end of the search, which the dialog shows only by hiding its
    // status, stays readable as the dialog's description; its name stays
    // its title.
    EXPECT_EQ(ReaderText(search.get(), &IAccessible::get_accDescription), "Search done: 0 servers found");
    EXPECT_EQ(ReaderName(search.get()), "Search");
}

} // namespace
