#include "LibraryText.h"

namespace
{

static_assert(sizeof(wchar_t) == 4, "every character fits one wchar_t");

// Length of the UTF-8 sequence that starts with lead, 0 for a byte that
// cannot start one.
int SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Decodes text as strict UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF); false when any byte breaks the rules.
bool DecodeUtf8(const std::string& text, std::wstring& decoded)
{
    static const char32_t LOWEST[] = {0, 0, 0x80, 0x800, 0x10000};
    for (std::size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = SequenceLength(lead);
        if (length == 0 || i + length > text.size())
            return false;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < LOWEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        decoded.push_back(static_cast<wchar_t>(code));
        i += length;
    }
    return true;
}

} // namespace

std::wstring DecodeLibraryText(const std::string& text)
{
    std::wstring decoded;
    if (DecodeUtf8(text, decoded))
        return decoded;
    // Not the stand-in's UTF-8: a text of some single-byte encoding, read
    // whole as Latin-1 rather than partly as UTF-8.
    decoded.clear();
    for (const char byte : text)
        decoded.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    return decoded;
}
