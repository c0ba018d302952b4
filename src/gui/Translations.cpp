#include "Translations.h"

#include <wx/filename.h>
#include <wx/translation.h>
#include <wx/uilocale.h>

const char* const CATALOG_DOMAIN = "orvane-tickets";

std::vector<wxString> CatalogFolders(const wxString& programFolder)
{
    wxFileName installed(programFolder + ".." + wxFILE_SEP_PATH + "share" + wxFILE_SEP_PATH + "locale", "");
    installed.Normalize(wxPATH_NORM_DOTS);
    return {programFolder + "locale", installed.GetPath()};
}

bool UseOperatorLanguage(const wxString& programFolder)
{
    // Fails quietly when the operator's locale is not installed; the
    // catalogs are read by wxWidgets itself and do not need it.
    wxUILocale::UseDefault();
    for (const wxString& folder : CatalogFolders(programFolder))
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(folder);
    auto* translations = new wxTranslations;
    wxTranslations::Set(translations);
    translations->AddStdCatalog();
    return translations->AddCatalog(CATALOG_DOMAIN);
}
