// Upper case for comparing texts without regard to case (the results'
// keyword filter), one implementation per system in TextCasePosix.cpp or
// TextCaseWindows.cpp.
#pragma once

#include <wx/string.h>

// text in upper case by Unicode's rules, whatever the C library's locale:
// under the C locale too (a session without a locale) "süd" and "SÜD" are
// the same word, where the C library's own mapping knows ASCII only.
wxString UpperCase(const wxString& text);
