// The operator's language: where the program's catalogs are looked up and
// which ones are loaded at start-up. No windows here, so tests reach it.
#pragma once

#include <wx/string.h>

#include <vector>

// The folders that hold the catalogs (<lang>/LC_MESSAGES/<domain>.mo) for an
// executable in programFolder (with its trailing separator): "locale" beside
// it (the build and portable folder), then "../share/locale" (installed, the
// executable in bin/).
std::vector<wxString> CatalogFolders(const wxString& programFolder);

// The program's text domain: orvane-tickets.mo.
extern const char* const CATALOG_DOMAIN;

// Makes the operator's language current: the C library's locale from the
// environment, and a new translation set with wxWidgets' own catalog and the
// program's catalog, looked up in CatalogFolders(programFolder) before the
// system's folders. Returns whether the program's catalog was loaded (false
// for English and for a language without a catalog: the texts stay English).
bool UseOperatorLanguage(const wxString& programFolder);
