// The refusal of a search range shown in a window, over the core's checks
// (SearchRange.h), which the command line runs without one.
#pragma once

#include <wx/string.h>

class wxWindow;

// Runs CheckSearchInputs; on a refusal shows its message modally over parent
// and returns false.
bool ValidateSearchInputs(wxWindow* parent, int mode, const wxString& first, const wxString& second);
