/*
 * Reads dotted-quad texts into octets and back, does the subnet arithmetic and checks a search's
 * inputs. ParseDottedQuad feeds every other function. NetworkAddress and BroadcastAddress give the
 * bounds of a subnet search, which SearchRangeForMode turns into 8-bit texts with ToNarrowText.
 * CheckSearchInputs picks a SearchInputCheck, and MessageForCheck maps it to an untranslated
 * message and title.
 */
#include "SearchRange.h"

#include <wx/intl.h>

#include <cstdint>
#include <cstdio>

namespace
{

using Quad = unsigned char[4];

wxString FormatQuad(const char* format, const Quad octets)
{
    char text[20];
    std::snprintf(text, sizeof text, format, octets[0], octets[1], octets[2], octets[3]);
    return wxString::FromAscii(text);
}

std::uint32_t QuadValue(const Quad octets)
{
    return std::uint32_t(octets[0]) << 24 | std::uint32_t(octets[1]) << 16 |
           std::uint32_t(octets[2]) << 8 | std::uint32_t(octets[3]);
}

// Left to right: 255s, then at most one octet of leading ones (254 ... 128),
// then only 0s.
bool IsContiguousMask(const Quad mask)
{
    bool partSeen = false;
    for (int i = 0; i < 4; ++i)
    {
        const unsigned value = mask[i];
        if (value == 255)
        {
            if (partSeen)
                return false;
            continue;
        }
        if (value != 0)
        {
            if (partSeen)
                return false;
            switch (value)
            {
            case 254: case 252: case 248: case 240: case 224: case 192: case 128:
                break;
            default:
                return false;
            }
        }
        partSeen = true;
    }
    return true;
}

} // namespace

int ParseDottedQuad(const wxString& text, unsigned char* octets)
{
    Quad scratch;
    // Zeroed first: on a rejected text, the parts read before the failure keep their values and
    // the later ones stay 0.
    unsigned char* out = octets ? octets : scratch;
    for (int i = 0; i < 4; ++i)
        out[i] = 0;

    auto it = text.begin();
    const auto end = text.end();
    for (int index = 0;;)
    {
        unsigned value = 0;
        int digits = 0;
        // The check after each digit stops at 256 before the value can overflow, so "0001" reads
        // as 1 while "256" is refused.
        for (; it != end && *it >= '0' && *it <= '9'; ++it, ++digits)
        {
            value = value * 10 + unsigned(*it - '0');
            if (value > 255)
                return 0;
        }
        // An empty part, as in "1..2.3" or a trailing ".", is refused here.
        if (digits == 0)
            return 0;
        out[index] = static_cast<unsigned char>(value);
        if (++index == 4)
            return 1;
        if (it == end || *it != '.')
            return 0;
        ++it;
    }
}

wxString NetworkAddress(const wxString& address, const wxString& mask)
{
    Quad a, m, result;
    ParseDottedQuad(address, a);
    ParseDottedQuad(mask, m);
    for (int i = 0; i < 4; ++i)
        result[i] = a[i] & m[i];
    return FormatQuad("%u.%u.%u.%u", result);
}

wxString BroadcastAddress(const wxString& address, const wxString& mask)
{
    Quad a, m, result;
    ParseDottedQuad(address, a);
    ParseDottedQuad(mask, m);
    for (int i = 0; i < 4; ++i)
        result[i] = static_cast<unsigned char>(a[i] | ~m[i]);
    return FormatQuad("%u.%u.%u.%u", result);
}

wxString PlainAddress(const wxString& address)
{
    Quad octets;
    ParseDottedQuad(address, octets);
    return FormatQuad("%u.%u.%u.%u", octets);
}

wxString PaddedAddressKey(const unsigned char octets[4])
{
    // Written digit by digit: the sort of the results list asks for a key
    // per row, and a formatted print per row would dominate it.
    wchar_t key[15];
    for (int i = 0; i < 4; ++i)
    {
        wchar_t* digits = key + 4 * i;
        digits[0] = L'0' + octets[i] / 100;
        digits[1] = L'0' + octets[i] / 10 % 10;
        digits[2] = L'0' + octets[i] % 10;
        if (i < 3)
            digits[3] = L'.';
    }
    return wxString(key, 15);
}

NarrowText ToNarrowText(const wxString& text)
{
    // One byte per character plus the terminating NUL.
    NarrowText narrow(new char[text.length() + 1]);
    size_t i = 0;
    for (const wxUniChar c : text)
        narrow[i++] = static_cast<char>(c.GetValue() & 0xFF);
    narrow[i] = '\0';
    return narrow;
}

SearchRangeTexts SearchRangeForMode(SearchMode mode, const wxString& first, const wxString& second)
{
    wxString start, end;
    // Auto leaves both texts empty, so it returns two nulls; Range passes the texts through
    // unchanged.
    if (mode == SearchMode::Subnet)
    {
        start = NetworkAddress(first, second);
        end = BroadcastAddress(first, second);
    }
    else if (mode == SearchMode::Range)
    {
        start = first;
        end = second;
    }
    if (start.empty() || end.empty())
        return {};
    return {ToNarrowText(start), ToNarrowText(end)};
}

SearchInputCheck CheckSearchInputs(SearchMode mode, const wxString& first, const wxString& second)
{
    if (mode == SearchMode::Auto)
        return SearchInputCheck::Accepted;

    Quad from, to;
    if (!ParseDottedQuad(first, from) || !ParseDottedQuad(second, to))
        return SearchInputCheck::InvalidAddresses;

    // In Subnet mode second is the mask; the address only has to parse.
    if (mode == SearchMode::Subnet && !IsContiguousMask(to))
        return SearchInputCheck::InvalidMask;

    if (mode == SearchMode::Range)
    {
        const std::uint32_t f = QuadValue(from);
        const std::uint32_t t = QuadValue(to);
        if (f >= t)
            return SearchInputCheck::RangeOrder;
        if (f == 0 && t == 0xFFFFFFFFu)
            return SearchInputCheck::FullRange;
    }
    return SearchInputCheck::Accepted;
}

// Marked for the catalog here, translated when shown.
SearchInputMessage MessageForCheck(SearchInputCheck check)
{
    switch (check)
    {
    case SearchInputCheck::InvalidAddresses:
        return {wxTRANSLATE("The IP Address(es) are invalid."), wxTRANSLATE("Invalid IP Address(es)")};
    case SearchInputCheck::InvalidMask:
        return {wxTRANSLATE("The Subnet Mask is invalid"), wxTRANSLATE("Invalid Subnet Mask")};
    case SearchInputCheck::RangeOrder:
        return {wxTRANSLATE("The \"From\" address must preceed the \"To\" address."),
                wxTRANSLATE("Invalid Range")};
    case SearchInputCheck::FullRange:
        return {wxTRANSLATE("Searching the full range of IP address is not advisable."),
                wxTRANSLATE("Invalid Range")};
    case SearchInputCheck::Accepted:
        break;
    }
    // Accepted gives two empty texts.
    return {"", ""};
}
