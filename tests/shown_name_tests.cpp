#include "ShownName.h"

#include <gtest/gtest.h>

namespace
{

TEST(ShownName, HiddenCharactersAreEscapedAndEverythingElseKept)
{
    struct Case
    {
        wxString name;
        wxString shown;
    };
    const Case cases[] = {
        {"Press Room", "Press Room"},
        {"", ""},
        // A terminal's title, a cleared screen, a forged line.
        {"\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
        {"\x1B[2J\x1B[H", "\\x1B[2J\\x1B[H"},
        {"Room\r\n127.0.0.9: forged\tline", "Room\\x0D\\x0A127.0.0.9: forged\\x09line"},
        {wxString("nul\0x", 5), "nul\\x00x"},
        {"\x1F del\x7F", "\\x1F del\\x7F"},
        // The C1 controls (U+009B starts an escape sequence on its own).
        {wxString(L"\u0080\u009B2J\u009F"), "\\x80\\x9B2J\\x9F"},
        // Their neighbours are letters and signs.
        {wxString(L" ~\u00A0\u00E9"), wxString(L" ~\u00A0\u00E9")},
        // The direction overrides and isolates, and the marks next to them.
        {wxString(L"\u202A\u202B\u202C\u202D\u202E"), "\\u202A\\u202B\\u202C\\u202D\\u202E"},
        {wxString(L"\u2066\u2067\u2068\u2069"), "\\u2066\\u2067\\u2068\\u2069"},
        {wxString(L"abc\u202Etxt.exe"), "abc\\u202Etxt.exe"},
        {wxString(L"\u2029\u202F\u2065"), wxString(L"\u2029\u202F\u2065")},
        // Invisible format characters: two names that look alike must not
        // be told apart by one, nor a spreadsheet refuse the CSV file for it.
        {wxString(L"Studio\u200B"), "Studio\\u200B"},
        {wxString(L"\u200E\u200F\u061C"), "\\u200E\\u200F\\u061C"},
        {wxString(L"Kopier\u00ADraum"), "Kopier\\xADraum"},
        {wxString(L"\u180E\u2060\u2064\u206A\u206F\uFEFF\uFFF9\uFFFB"),
         "\\u180E\\u2060\\u2064\\u206A\\u206F\\uFEFF\\uFFF9\\uFFFB"},
        // The joiners shape the text around them, and so do the signs beside them.
        {wxString(L"\u0646\u0645\u200C\u06CC \U0001F468\u200D\U0001F469\u205F\uFFFC"),
         wxString(L"\u0646\u0645\u200C\u06CC \U0001F468\u200D\U0001F469\u205F\uFFFC")},
        // A backslash stays as it is: folders on Windows are full of them.
        {"C:\\JDF\\x1B", "C:\\JDF\\x1B"},
        {wxString::FromUTF8("Drucker \xF0\x9F\x96\xA8"), wxString::FromUTF8("Drucker \xF0\x9F\x96\xA8")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shown.utf8_string());
        EXPECT_EQ(EscapeHidden(c.name), c.shown);
        for (const wxUniChar ch : EscapeHidden(c.name))
            EXPECT_FALSE(IsHiddenCharacter(ch));
    }
}

TEST(ShownName, NamesInMessagesAreEscapedAndCut)
{
    const wxString longest(SHOWN_NAME_LENGTH, 'n');
    const wxString cut = L"\u2026";
    struct Case
    {
        const char* what;
        wxString name;
        wxString shown;
    };
    const Case cases[] = {
        {"short", "Office \x1B[2J", "Office \\x1B[2J"},
        {"just fits", longest, longest},
        {"one more", longest + "n", longest + cut},
        {"a megabyte", wxString(1 << 20, 'n'), longest + cut},
        // The escaped text counts, and an escape is never split.
        {"escape fits", longest.Left(SHOWN_NAME_LENGTH - 4) + "\x1B", longest.Left(SHOWN_NAME_LENGTH - 4) + "\\x1B"},
        {"escape too long", longest.Left(SHOWN_NAME_LENGTH - 3) + "\x1B", longest.Left(SHOWN_NAME_LENGTH - 3) + cut},
        {"escapes only", wxString(1000, '\x1B'), [] {
             wxString shown;
             for (size_t i = 0; i < SHOWN_NAME_LENGTH / 4; ++i)
                 shown += "\\x1B";
             return shown;
         }() + cut},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NameInMessage(c.name), c.shown);
    }
}

// A character beyond U+FFFF is two units where strings are UTF-16
// (Windows): the cut keeps the pair whole or leaves it out.
TEST(ShownName, CutKeepsSurrogatePairsWhole)
{
    const wxString printer = wxString::FromUTF8("\xF0\x9F\x96\xA8");
    const wxString before(SHOWN_NAME_LENGTH - 1, 'n');
    const wxString shown = NameInMessage(before + printer + "tail");
    EXPECT_EQ(shown, before + (printer.length() == 1 ? printer : wxString()) + L"\u2026");
    EXPECT_EQ(wxString::FromUTF8(shown.utf8_string()), shown);
}

} // namespace
