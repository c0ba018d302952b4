// Address texts of the server search: dotted-quad parsing, subnet arithmetic,
// the sort key of the "IP Address" column and the checks made before a search.
#pragma once

#include <wx/string.h>

#include <memory>

// The search modes, in the order of the dialog's mode choice.
enum class SearchMode
{
    Auto = 0,
    Subnet = 1,
    Range = 2
};

// The mode at a selection of the mode choice, and back: wxWidgets hands the
// selection over as int.
inline SearchMode SearchModeAt(int selection)
{
    return static_cast<SearchMode>(selection);
}

constexpr int ModeIndex(SearchMode mode)
{
    return static_cast<int>(mode);
}

// Reads "a.b.c.d" (each part 0..255, leading zeros allowed, anything after
// the fourth part ignored) into octets, or into a scratch array when octets
// is null. Returns 1 for a valid text, else 0.
int ParseDottedQuad(const wxString& text, unsigned char* octets = nullptr);

// address AND mask, octet by octet, as "%u.%u.%u.%u".
wxString NetworkAddress(const wxString& address, const wxString& mask);

// address OR (NOT mask), octet by octet, as "%u.%u.%u.%u".
wxString BroadcastAddress(const wxString& address, const wxString& mask);

// address as ParseDottedQuad reads it, as "%u.%u.%u.%u": without leading
// zeros and without what follows the fourth part.
wxString PlainAddress(const wxString& address);

// "%03u.%03u.%03u.%03u": addresses compared as these texts order numerically.
wxString PaddedAddressKey(const unsigned char octets[4]);

// A zero-terminated 8-bit text that frees itself.
using NarrowText = std::unique_ptr<char[]>;

// The low 8 bits of each character, then a NUL.
NarrowText ToNarrowText(const wxString& text);

// The two texts a search hands to the access library; both null for the
// automatic search or when a field is empty.
struct SearchRangeTexts
{
    NarrowText start;
    NarrowText end;
};

SearchRangeTexts SearchRangeForMode(SearchMode mode, const wxString& first, const wxString& second);

// Which message, if any, refuses the inputs of a search.
enum class SearchInputCheck
{
    Accepted,
    InvalidAddresses,
    InvalidMask,
    RangeOrder,
    FullRange
};

SearchInputCheck CheckSearchInputs(SearchMode mode, const wxString& first, const wxString& second);

// The untranslated message and title that refuse the inputs.
struct SearchInputMessage
{
    const char* message;
    const char* title;
};

SearchInputMessage MessageForCheck(SearchInputCheck check);
