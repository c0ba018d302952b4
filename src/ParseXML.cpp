#include "ParseXML.h"

#include "Platform.h"
#include "log.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/xml/xml.h>

namespace
{

const char* const SOURCE = "src/ParseXML";

wxString s_JDFTemplatePath;
std::string s_serverPassword;

const wxString& ConfigurationFilePath()
{
    static wxString path;
    if (path.empty())
        path = Platform::ProgramFolder() + "Configuration" + wxFILE_SEP_PATH + "Config.xml";
    return path;
}

// The text of an element: its first child's content, empty when it has none.
wxString ElementText(const wxXmlNode* element)
{
    const wxXmlNode* child = element->GetChildren();
    return child ? child->GetContent() : wxString();
}

// Sets an element's text, giving it a text child when it has none, so that an
// empty element still receives the folder on save.
void SetElementText(wxXmlNode* element, const wxString& text)
{
    if (wxXmlNode* child = element->GetChildren())
        child->SetContent(text);
    else
        element->AddChild(new wxXmlNode(wxXML_TEXT_NODE, wxString(), text));
}

// Replaces the file through a temporary file in the same folder, so that a
// crash or a full disk leaves the old file whole.
bool SaveReplacing(const wxXmlDocument& document, const wxString& path)
{
    wxTempFileOutputStream out(path);
    if (!out.IsOk() || !document.Save(out, 1))
    {
        out.Discard();
        return false;
    }
    return out.Commit();
}

} // namespace

bool ParseXML::LoadSaveConfigurationFile(bool load)
{
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start ParseXML::LoadSaveConfigurationFile");
    const wxString& path = ConfigurationFilePath();

    wxXmlDocument document;
    bool result;
    {
        // A missing or broken file is a result here, not a message for the operator.
        wxLogNull quiet;
        result = document.Load(path, "UTF-8", 0);
    }
    if (result)
    {
        if (load)
            s_serverPassword.clear();
        for (wxXmlNode* child = document.GetRoot()->GetChildren(); child; child = child->GetNext())
        {
            if (child->GetType() != wxXML_ELEMENT_NODE)
                continue;
            if (child->GetName().IsSameAs("JDFTemplateFolderPath", false))
            {
                if (load)
                    s_JDFTemplatePath = ElementText(child);
                else
                    SetElementText(child, s_JDFTemplatePath);
            }
            else if (load && child->GetName().IsSameAs("ServerPassword", false))
            {
                s_serverPassword = ElementText(child).utf8_string();
            }
        }
        if (!load)
        {
            wxLogNull quiet;
            result = SaveReplacing(document, path);
        }
    }

    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End ParseXML::LoadSaveConfigurationFile");
    return result;
}

void ParseXML::SetJDFTemplatePath(wxString& path)
{
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "Start ParseXML::SetJDFTemplatePath");
    if (path.empty())
        path = "Location";
    s_JDFTemplatePath = path;
    WriteLog(SOURCE, __LINE__, LOG_DEBUG, "End ParseXML::SetJDFTemplatePath");
}

std::string ParseXML::GetServerPassword()
{
    return s_serverPassword;
}

wxString GetJDFTemplatePath()
{
    return s_JDFTemplatePath;
}
