#include "WxFuzzSupport.h"

#include "FuzzSupport.h"

#include <wx/init.h>
#include <wx/log.h>

namespace
{

void AbortOnAssert(const wxString& file, int line, const wxString& function,
                   const wxString& condition, const wxString& message)
{
    std::fprintf(stderr, "%s:%d: wx assert in %s: %s %s\n",
                 static_cast<const char*>(file.utf8_str()), line,
                 static_cast<const char*>(function.utf8_str()),
                 static_cast<const char*>(condition.utf8_str()),
                 static_cast<const char*>(message.utf8_str()));
    std::abort();
}

// The program shows errors in message boxes; here an error that reaches
// the log is a failure, since the code under test handles its own.
class AbortingLog : public wxLog
{
protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& text) override
    {
        std::fprintf(stderr, "wx log: %s\n", static_cast<const char*>(text.utf8_str()));
        FUZZ_CHECK(level > wxLOG_Error);
    }
};

} // namespace

void StartWxForFuzzing()
{
    // A console start: GTK, and so a display, is never touched.
    static wxInitializer initializer;
    FUZZ_CHECK(initializer.IsOk());
    wxSetAssertHandler(AbortOnAssert);
    delete wxLog::SetActiveTarget(new AbortingLog);
}
