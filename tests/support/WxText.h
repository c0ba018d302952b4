// Helpers for tests of wx texts and logs, with or without windows.
#pragma once

#include <gtest/gtest.h>

#include <wx/log.h>
#include <wx/string.h>

#include <ostream>
#include <vector>

// gtest shows a wxString as text (on Windows it would show UTF-16 units).
inline void PrintTo(const wxString& text, std::ostream* out)
{
    *out << '"' << text.utf8_string() << '"';
}

// While alive, collects what wxWidgets logs instead of printing it, so that a
// test can check that no toolkit message would have reached the operator.
class RecordedLog
{
public:
    RecordedLog() : m_previous(wxLog::SetActiveTarget(new Recorder(m_messages))) {}
    ~RecordedLog() { delete wxLog::SetActiveTarget(m_previous); }
    RecordedLog(const RecordedLog&) = delete;
    RecordedLog& operator=(const RecordedLog&) = delete;

    const std::vector<wxString>& Messages() const { return m_messages; }

private:
    class Recorder : public wxLog
    {
    public:
        explicit Recorder(std::vector<wxString>& messages) : m_messages(messages) {}

    protected:
        void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { m_messages.push_back(text); }

    private:
        std::vector<wxString>& m_messages;
    };

    std::vector<wxString> m_messages;
    wxLog* m_previous;
};
