/*
 * Maps text to upper case with the invariant locale's table; empty text comes back unchanged, and
 * a mapping that fails or returns another length falls back to wxString::Upper.
 */
#include "TextCase.h"

#include <windows.h>

#include <string>

wxString UpperCase(const wxString& text)
{
    const std::wstring given = text.ToStdWstring();
    if (given.empty())
        return text;
    // The invariant locale's mapping, which keeps the length.
    std::wstring upper(given.size(), L'\0');
    const int length = static_cast<int>(given.size());
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, given.data(), length, upper.data(), length, nullptr,
                      nullptr, 0) != length)
        return text.Upper();
    return wxString(upper);
}
