// A dialog with one button whose label comes from an XML text: shows that
// the cross-built wxMSW core, adv and xml libraries (with expat) link into a
// program that runs. Closing the dialog exits with 0; any other way out, or a
// failed parse, exits with another code.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/sstream.h>
#include <wx/xml/xml.h>

namespace {

const char* const kTitle = "Orvane Windows smoke";

// The label of the document's <button> element, or an empty text when the
// document does not parse.
wxString ButtonLabel(const wxString& xml)
{
    wxStringInputStream input(xml);
    wxXmlDocument document;
    if (!document.Load(input) || document.GetRoot()->GetName() != "button")
        return wxString();
    return document.GetRoot()->GetNodeContent();
}

class SmokeApp : public wxApp {
public:
    int OnRun() override
    {
        const wxString label = ButtonLabel("<button>Start</button>");
        if (label != "Start")
            return 2;
        wxDialog dialog(nullptr, wxID_ANY, kTitle);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        // Not an OK or Cancel button: closing would press that one instead.
        sizer->Add(new wxButton(&dialog, wxID_ANY, label), wxSizerFlags().Border(wxALL, 20));
        dialog.SetSizerAndFit(sizer);
        // The window's close box ends the dialog with wxID_CANCEL.
        return dialog.ShowModal() == wxID_CANCEL ? 0 : 1;
    }
};

} // namespace

wxIMPLEMENT_APP(SmokeApp);
