// Names from the network (servers, devices, printers, presets) as a person
// sees them on a terminal or in a message: any server, even one that asks
// for no login, chooses them, so they must not steer the terminal, reorder
// the text around them or fill the screen.
#pragma once

#include <wx/string.h>

#include <cstddef>

// A name in a message is cut beyond this many characters.
constexpr std::size_t SHOWN_NAME_LENGTH = 200;

// True for the characters a terminal or a text control acts on instead of
// showing: the control characters (U+0000-U+001F, U+007F-U+009F), which
// start escape sequences, move the cursor or break the line, the
// bidirectional overrides and isolates (U+202A-U+202E, U+2066-U+2069) and
// marks (U+061C, U+200E, U+200F), which reorder the text that follows, and
// the other invisible format characters (U+00AD, U+180E, U+200B,
// U+2060-U+2064, U+206A-U+206F, U+FEFF, U+FFF9-U+FFFB), which make two
// names look alike and which spreadsheets refuse in a CSV file. The
// joiners U+200C and U+200D are not hidden: scripts and emoji need them to
// show their text.
bool IsHiddenCharacter(wxUniChar c);

// text with each hidden character written as \xHH (up to U+00FF) or \uHHHH;
// everything else, backslashes too, as it is.
wxString EscapeHidden(const wxString& text);

// name as a message names it: escaped, and cut with "\u2026" when its
// escaped text is longer than SHOWN_NAME_LENGTH characters.
wxString NameInMessage(const wxString& name);
