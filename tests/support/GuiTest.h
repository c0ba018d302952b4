// Helpers for tests that drive real windows in-process.
#pragma once

#include <gtest/gtest.h>

#include "WxText.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/dialog.h>
#include <wx/toplevel.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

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

// Dispatches events until condition holds; false after timeoutSeconds.
inline bool WaitUntil(const std::function<bool()>& condition, double timeoutSeconds = 10.0)
{
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(timeoutSeconds);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// While alive, modal dialogs that pass the filter really run their modal
// loop instead of being refused by the test program's fallback hook, so that
// a test can drive them from inside that loop (see DriveModal).
class RealModalDialogs
{
public:
    explicit RealModalDialogs(std::function<bool(wxDialog*)> filter) { Filter() = std::move(filter); }
    ~RealModalDialogs() { Filter() = nullptr; }

    static bool Allowed(wxDialog* dialog) { return Filter() && Filter()(dialog); }

private:
    static std::function<bool(wxDialog*)>& Filter()
    {
        static std::function<bool(wxDialog*)> filter;
        return filter;
    }
};

// The first shown modal dialog of type T, if any.
template <class T> T* FindModal()
{
    for (wxWindow* window : wxTopLevelWindows)
    {
        T* dialog = dynamic_cast<T*>(window);
        if (dialog && dialog->IsModal())
            return dialog;
    }
    return nullptr;
}

// Runs drive inside the modal loop of the next dialog of type T that opens,
// then ends that dialog with wxID_CANCEL if drive left it open (a failed
// assertion returns early), so a broken test cannot hang.
template <class T> void DriveModal(std::function<void(T&)> drive)
{
    wxTheApp->CallAfter([drive] {
        T* dialog = nullptr;
        if (!WaitUntil([&] { return (dialog = FindModal<T>()) != nullptr; }))
        {
            ADD_FAILURE() << "the modal dialog did not open";
            return;
        }
        drive(*dialog);
        if (dialog->IsModal())
            dialog->EndModal(wxID_CANCEL);
    });
}
