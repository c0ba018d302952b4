// Helpers for tests that drive real windows in-process.
#pragma once

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/window.h>

// Expects a message box with exactly this text, title and icon, and answers
// it with OK.
class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage>
{
public:
    ExpectMessage(const wxString& message, const wxString& title, long icon)
        : m_message(message), m_title(title), m_icon(icon)
    {
    }

protected:
    int OnInvoked(wxMessageDialog* dialog) const override
    {
        EXPECT_EQ(dialog->GetMessage(), m_message);
        EXPECT_EQ(dialog->GetTitle(), m_title);
        EXPECT_EQ(dialog->GetMessageDialogStyle() & wxICON_MASK, m_icon);
        return wxID_OK;
    }

    wxString GetDefaultDescription() const override
    {
        return "message box \"" + m_message + "\"";
    }

private:
    wxString m_message;
    wxString m_title;
    long m_icon;
};

// Handles pending events, idle ones included, so that posted events and
// deferred window work have run when a test looks at the result.
inline void ProcessPendingEvents()
{
    for (int round = 0; round < 5; ++round)
    {
        wxTheApp->ProcessPendingEvents();
        while (wxEventLoopBase::GetActive() && wxEventLoopBase::GetActive()->Pending())
            wxEventLoopBase::GetActive()->Dispatch();
        wxTheApp->ProcessIdle();
    }
}
