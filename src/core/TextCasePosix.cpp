#include "TextCase.h"

#include <locale.h>
#include <wctype.h>

#include <string>

namespace
{

// The case pairs of a UTF-8 locale, which hold Unicode's; null on a system
// without one.
locale_t CaseLocale()
{
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

} // namespace

wxString UpperCase(const wxString& text)
{
    const locale_t locale = CaseLocale();
    if (locale == nullptr)
        return text.Upper();
    std::wstring upper = text.ToStdWstring();
    for (wchar_t& character : upper)
        character = static_cast<wchar_t>(towupper_l(static_cast<wint_t>(character), locale));
    return wxString(upper);
}
