// Reads and writes the program's XML files: the remembered template folder
// and the server password in Configuration/Config.xml.
#pragma once

#include <wx/string.h>

#include <string>

class ParseXML
{
public:
    // Loads (true) or saves (false) Config.xml. Saving rewrites the template
    // folder of an existing file only; a missing or broken file is never
    // created or replaced.
    static bool LoadSaveConfigurationFile(bool load);

    // Stores the template folder to save; an empty path becomes "Location",
    // the word for "no folder chosen", in the caller's string too.
    static void SetJDFTemplatePath(wxString& path);

    // The password for print-server logins, from the "ServerPassword"
    // element of Config.xml; empty when the file has none.
    static std::string GetServerPassword();

    ParseXML() = delete;
};

// The template folder as last loaded or set.
wxString GetJDFTemplatePath();
