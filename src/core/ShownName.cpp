#include "ShownName.h"

namespace
{

// The format characters that show nothing of their own: direction marks,
// overrides and isolates, zero-width spaces and the like.
bool IsInvisibleFormat(wxUniChar c)
{
    return c == 0x00AD || c == 0x061C || c == 0x180E || c == 0x200B || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) ||
           c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

bool IsHighSurrogate(wxUniChar c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

// The character at text[i] as it is shown; a surrogate pair (UTF-16
// strings on Windows) stays whole, so that a cut never splits it.
wxString ShownAt(const wxString& text, size_t& i)
{
    const wxUniChar c = text[i];
    if (IsHiddenCharacter(c))
        return wxString::Format(c.GetValue() <= 0xFF ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(c.GetValue()));
    if (IsHighSurrogate(c) && i + 1 < text.length())
        return text.Mid(i++, 2);
    return wxString(c);
}

// text escaped, up to limit characters of the escaped text; true in cut
// when more would have followed.
wxString Escaped(const wxString& text, size_t limit, bool& cut)
{
    wxString shown;
    cut = false;
    for (size_t i = 0; i < text.length(); ++i)
    {
        const wxString piece = ShownAt(text, i);
        if (shown.length() + piece.length() > limit)
        {
            cut = true;
            break;
        }
        shown += piece;
    }
    return shown;
}

} // namespace

bool IsHiddenCharacter(wxUniChar c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || IsInvisibleFormat(c);
}

wxString EscapeHidden(const wxString& text)
{
    bool cut = false;
    return Escaped(text, wxString::npos, cut);
}

wxString NameInMessage(const wxString& name)
{
    bool cut = false;
    const wxString shown = Escaped(name, SHOWN_NAME_LENGTH, cut);
    return cut ? shown + L"\u2026" : shown;
}
