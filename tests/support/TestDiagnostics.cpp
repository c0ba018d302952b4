/*
 * Routes wx's reports into tests: an assert becomes a nonfatal test failure at the asserting file
 * and line, and log text goes to standard error.
 */
#include "TestDiagnostics.h"

#include <gtest/gtest.h>

#include <wx/debug.h>
#include <wx/log.h>

#include <cstdio>

namespace
{

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "wx assert in " << func.utf8_str() << ": " << cond.utf8_str() << " " << msg.utf8_str();
}

class StderrLog : public wxLog
{
protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString& text) override
    {
        std::fprintf(stderr, "wx log: %s\n", static_cast<const char*>(text.utf8_str()));
    }
};

} // namespace

void ReportWxDiagnosticsToTests()
{
    wxSetAssertHandler(FailOnAssert);
    // SetActiveTarget hands back the previous log target, which is deleted here, leaving StderrLog
    // active.
    delete wxLog::SetActiveTarget(new StderrLog);
}
