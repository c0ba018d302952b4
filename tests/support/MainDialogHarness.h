// A fixture that starts the real main dialog in-process, with the test
// program's folder as the program folder and the folder launcher replaced.
#pragma once

#include "DesktopTestHelper.h"
#include "OrvaneTicketsDlg.h"
#include "log.h"

#include "GuiTest.h"
#include "ProgramFolder.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class MainDialogHarness : public testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::remove_all(testfolder::ProgramFolder() / "Log");
        std::filesystem::remove_all(m_tickets);
        std::filesystem::create_directories(m_tickets);
        WriteConfig("Location");
        // Records what would be shown; a missing folder is refused as the desktop's launcher does.
        DesktopTestHelper::SetFolderLauncher([this](const wxString& folder) {
            if (!wxFileName::DirExists(folder))
                return false;
            m_opened.push_back(folder);
            return true;
        });
    }

    void TearDown() override
    {
        if (m_dialog)
            m_dialog->Destroy();
        CloseLog();
        ProcessPendingEvents();
        DesktopTestHelper::SetFolderLauncher({});
        std::filesystem::remove_all(m_tickets);
    }

    // A configuration with a server password unless password is empty.
    static void WriteConfig(const std::string& folder, const std::string& password = "s3cret")
    {
        testfolder::WriteConfig(folder, password);
    }

    // Starts the dialog as the application does.
    void Open()
    {
        m_dialog = new OrvaneTicketsDlg(nullptr, 1, "Orvane Tickets");
        m_dialog->Show(true);
        m_dialog->SetDefaultValues();
        ProcessPendingEvents();
    }

    template <class T> T* Control(int id) const
    {
        T* control = dynamic_cast<T*>(m_dialog->FindWindow(id));
        EXPECT_NE(control, nullptr) << "no control " << id;
        return control;
    }
    wxTextCtrl* Server() const { return Control<wxTextCtrl>(OrvaneTicketsDlg::ID_WXEDIT_SERVER); }
    wxTextCtrl* Location() const { return Control<wxTextCtrl>(OrvaneTicketsDlg::ID_WXEDIT_LOCATION); }
    wxButton* OpenButton() const { return Control<wxButton>(OrvaneTicketsDlg::ID_WXBUTTON_OPEN); }

    // Presses the button as a click does, and runs the command that the
    // dialog put off until the click's event returned, so that its modal
    // windows have come and gone when Click returns.
    void Click(int id)
    {
        Press(id);
        RunDeferredCommand();
    }

    // Only the click's event, as the accessibility interface's press sends it.
    void Press(int id)
    {
        wxButton* button = Control<wxButton>(id);
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(button);
        button->ProcessWindowEvent(click);
    }

    // Runs the commands that the dialog put off until an event had returned,
    // and only those: events queued elsewhere (a DriveModal) run inside the
    // modal windows the commands open, as they would for the operator. A
    // marker queued behind them tells when they have run, since the dialog's
    // own queue may not be handled empty (and wxWindow hides the call).
    void RunDeferredCommand()
    {
        bool done = false;
        m_dialog->CallAfter([&done] { done = true; });
        while (!done)
            static_cast<wxEvtHandler*>(m_dialog)->ProcessPendingEvents();
    }

    // Closes the dialog as the window's close box does.
    void CloseDialog()
    {
        m_dialog->Close();
        m_dialog = nullptr;
        ProcessPendingEvents();
    }

    // The log's lines without their time and thread columns.
    static std::vector<std::string> LogMessages()
    {
        std::vector<std::string> messages;
        std::ifstream log(testfolder::LogFile());
        for (std::string line; std::getline(log, line);)
            messages.push_back(line.substr(line.find("] [", line.find("] [") + 1) + 2));
        return messages;
    }

    static wxString DefaultFolder() { return Platform::ProgramFolder() + "JDF" + wxFILE_SEP_PATH; }

    OrvaneTicketsDlg* m_dialog = nullptr;
    const std::filesystem::path m_tickets = testfolder::ProgramFolder() / "tickets";
    std::vector<wxString> m_opened;
};

