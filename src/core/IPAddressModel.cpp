/*
 * Keeps an IPv4 address as four octet strings and shows it as a 23-character text: four
 * 5-character fields with dots at positions 5, 11 and 17, each octet's digits padded with blanks.
 * Every edit builds the changed display text, parses it back into the octets and reformats it
 * through Rewrite, then moves m_caret according to the octet's length and the caret's offset in
 * its field. The handlers return an IPControlUpdate with the new text, caret and selection.
 * KeyDown and KeyUp share m_anchor for Shift selections, and Idle moves a resting caret or trims a
 * selection onto the digits.
 */
#include "IPAddressModel.h"

#include <wx/defs.h>

#include <algorithm>

namespace
{

// Caret steps by offset in the field (rows, 0 to 4) and octet length
// (columns, 0 to 3). kJump moves to the neighbouring octet instead.
const int kJump = 100;
using StepTable = int[5][4];

// Read as kRightSteps[offset][length]: behind the last of two digits ([3][2]) the caret jumps to
// the next octet, while behind the second of three ([3][3]) it steps one place to offset 4.
const StepTable kRightSteps = {
    {0, 0, 0, 0},
    {0, 0, 1, 1},
    {0, 1, 1, 1},
    {kJump, kJump, kJump, 1},
    {0, 0, 0, kJump},
};

// Before the first of two digits ([1][2]), before a lone digit ([2][1]) or in an empty field
// ([3][0]) the caret jumps to the previous octet's end.
const StepTable kLeftSteps = {
    {0, 0, 0, 0},
    {0, 0, kJump, kJump},
    {0, kJump, 1, 1},
    {kJump, 1, 1, 1},
    {0, 0, 0, 1},
};

// After a forward delete the rewrite re-centres the digits, so the caret follows them; for
// example, with "  5  " and the caret at offset 2, deleting the 5 empties the field and [2][1]
// moves the caret to offset 3.
const StepTable kDeleteForwardSteps = {
    {0, 0, 0, 0},
    {0, 0, 1, 0},
    {0, 1, 1, 0},
    {0, 0, 0, 0},
    {0, 0, 0, 0},
};

// Where the idle handler puts a resting caret, as an offset in the field.
const StepTable kIdleTargets = {
    {3, 2, 1, 1},
    {3, 2, 1, 1},
    {3, 2, 2, 2},
    {3, 3, 3, 3},
    {3, 3, 3, 4},
};

// These are the dots between the 5-wide fields.
bool IsDotPosition(long p)
{
    return p == 5 || p == 11 || p == 17;
}

// The text without the character at position p (unchanged when there is none).
wxString WithoutCharAt(const wxString& text, long p)
{
    // A negative or too-large position leaves the text as it is, so deleting at either end of the
    // display changes nothing.
    if (p < 0 || size_t(p) >= text.length())
        return text;
    return text.Left(p) + text.Mid(p + 1);
}

// The value of the decimal digits at the start of s, 0 when there are none.
long LeadingNumber(const wxString& s)
{
    long value = 0;
    for (const wxUniChar c : s)
    {
        // Stopping once the value passes 999 bounds it, since any such value already exceeds 255.
        if (c < '0' || c > '9' || value > 999)
            break;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

// Dot positions 5 and 11, and everything from 17 on, count as the last octet.
int IPAddressModel::OctetAtPosition(long p)
{
    if (p >= 0 && p <= 4)
        return 0;
    if (p >= 6 && p <= 10)
        return 1;
    if (p >= 12 && p <= 16)
        return 2;
    return 3;
}

// Puts the caret before the octet's first digit: offset 2 for one digit, 1 for two or three, and 3
// in an empty field.
long IPAddressModel::OctetStartCaret(int k) const
{
    const int n = OctetLength(k);
    return FieldStart(k) + (n == 0 ? 3 : n == 1 ? 2 : 1);
}

// Puts the caret behind the octet's last digit: offset 4 for three digits, otherwise 3.
long IPAddressModel::OctetEndCaret(int k) const
{
    return FieldStart(k) + (OctetLength(k) == 3 ? 4 : 3);
}

// Text that is not a number, or is negative, empties the octet. Above 255 the typed text is
// reported and clamped, so "300" is reported and becomes "255". Printf also drops leading zeros,
// so "007" becomes "7".
void IPAddressModel::ValidateOctet(wxString& s, wxArrayString& outOfRange)
{
    s.Replace("a", " ");
    s.Trim(true).Trim(false);
    long value;
    if (!s.ToLong(&value, 10) || value < 0)
    {
        s.clear();
        return;
    }
    if (value > 255)
    {
        outOfRange.Add(s);
        value = 255;
    }
    s.Printf("%d", int(value));
}

wxArrayString IPAddressModel::ParseAddress(const wxString& text)
{
    wxArrayString outOfRange;
    for (wxString& octet : m_octets)
        octet.clear();

    wxString rest = text;
    for (wxString& octet : m_octets)
    {
        const int dot = rest.Find('.');
        if (dot == wxNOT_FOUND)
            break;
        octet = rest.Left(dot);
        ValidateOctet(octet, outOfRange);
        rest = rest.Mid(dot + 1);
    }
    if (!rest.empty())
    {
        m_octets[3] = rest;
        ValidateOctet(m_octets[3], outOfRange);
    }
    return outOfRange;
}

const wxString& IPAddressModel::FormatDisplayText()
{
    m_display.clear();
    for (int k = 0; k < 4; ++k)
    {
        if (k > 0)
            m_display += '.';
        switch (OctetLength(k))
        {
        case 0: m_display += "     "; break;
        case 1: m_display += "  " + m_octets[k] + "  "; break;
        case 2: m_display += " " + m_octets[k] + "  "; break;
        default: m_display += " " + m_octets[k] + " "; break;
        }
    }
    return m_display;
}

// Every edit: the model is read from the edited text and shown anew.
IPControlUpdate IPAddressModel::Rewrite(const wxString& text)
{
    IPControlUpdate update;
    update.outOfRange = ParseAddress(text);
    update.text = FormatDisplayText();
    return update;
}

// When only some octets are set, the empty ones still get their dots, as in "1...".
wxString IPAddressModel::GetAddress() const
{
    if (std::all_of(std::begin(m_octets), std::end(m_octets), [](const wxString& o) { return o.empty(); }))
        return wxString();
    return m_octets[0] + "." + m_octets[1] + "." + m_octets[2] + "." + m_octets[3];
}

// A new value selects the first octet, so typing replaces it.
IPControlUpdate IPAddressModel::SetValue(const wxString& text)
{
    IPControlUpdate update = Rewrite(text);
    const IPControlUpdate selection = SelectOctet(0);
    update.insertionPoint = selection.insertionPoint;
    update.selection = selection.selection;
    return update;
}

// Selects the octet's digits and leaves the caret at the selection's end. An empty octet gets no
// selection, only the caret at offset 3.
IPControlUpdate IPAddressModel::SelectOctet(int k)
{
    const long start = FieldStart(k);
    long from = start + 3;
    long to = start + 3;
    switch (OctetLength(k))
    {
    case 1: from = start + 2; break;
    case 2: from = start + 1; break;
    case 3: from = start + 1; to = start + 4; break;
    }
    m_caret = to;
    IPControlUpdate update;
    update.insertionPoint = m_caret;
    update.selection = std::make_pair(from, to);
    return update;
}

IPAddressModel::CaretPlace IPAddressModel::Place() const
{
    const int k = OctetAtPosition(m_caret);
    const long start = FieldStart(k);
    // Behind the last field (position 23) counts as its last offset.
    const int d = int(std::clamp(m_caret - start, 0L, 4L));
    return {k, start, OctetLength(k), d};
}

// The first member tells whether the key was taken. Shift pressed on its own records the anchor
// that later Left and Right moves select from.
IPAddressModel::KeyResult IPAddressModel::KeyDown(int keyCode, bool shiftDown, long selectionFrom,
                                                  long selectionTo)
{
    switch (keyCode)
    {
    case WXK_BACK:
    case WXK_CLEAR:
        return {true, DeleteBackward()};
    case WXK_DELETE:
        return {true, DeleteForward()};
    case '.':
    case WXK_DECIMAL:
    case WXK_NUMPAD_DECIMAL:
        return {true, JumpToNextOctet()};
    case WXK_SHIFT:
        m_anchor = m_caret;
        return {true, {}};
    case WXK_LEFT:
    case WXK_RIGHT:
        // Shift held since before the control had the focus: the selection
        // grows from where the caret stands.
        if (shiftDown && m_anchor < 0)
            m_anchor = m_caret;
        return {true, keyCode == WXK_LEFT ? MoveCaretLeft(shiftDown) : MoveCaretRight(shiftDown)};
    }
    if (keyCode >= '0' && keyCode <= '9')
        return {true, InsertDigit(keyCode, selectionFrom, selectionTo)};
    if (keyCode >= WXK_NUMPAD0 && keyCode <= WXK_NUMPAD9)
        return {true, InsertDigit(keyCode - (WXK_NUMPAD0 - '0'), selectionFrom, selectionTo)};
    return {false, {}};
}

// Clearing the anchor to -1 lets the next Shift+arrow in KeyDown start a selection from the caret.
void IPAddressModel::KeyUp(int keyCode)
{
    if (keyCode == WXK_SHIFT)
        m_anchor = -1;
}

// True for Tab, Return, Escape, Ctrl+A, Ctrl+C and plain Insert. False for numeric-pad operators,
// Shift+Insert, and every code below WXK_START.
bool IPAddressModel::PassesCharacter(int keyCode, bool shiftDown)
{
    switch (keyCode)
    {
    case WXK_TAB:
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_ESCAPE:
    case WXK_CONTROL_A:
    case WXK_CONTROL_C:
        return true;
    case WXK_INSERT:
    case WXK_NUMPAD_INSERT:
        return !shiftDown; // Shift+Insert pastes
    case WXK_MULTIPLY: case WXK_ADD: case WXK_SEPARATOR: case WXK_SUBTRACT: case WXK_DIVIDE:
    case WXK_NUMPAD_SPACE: case WXK_NUMPAD_EQUAL: case WXK_NUMPAD_MULTIPLY: case WXK_NUMPAD_ADD:
    case WXK_NUMPAD_SEPARATOR: case WXK_NUMPAD_SUBTRACT: case WXK_NUMPAD_DIVIDE:
        return false;
    }
    // Printable characters, and control characters such as paste and cut,
    // come below WXK_START; above it are navigation and function keys.
    return keyCode >= WXK_START;
}

// The digit goes into a trial copy of the display, either at the caret or over the selection. If
// the octet would exceed 255, nothing changes: with " 25  " and the caret behind the 5, typing 6
// gives 256 and is refused, while typing 5 is kept.
IPControlUpdate IPAddressModel::InsertDigit(int digit, long from, long to)
{
    const CaretPlace at = Place();
    const wxString c(wxUniChar(digit), 1);
    const bool selected = from != to;
    const wxString text = selected ? m_display.Left(from) + c + m_display.Mid(to)
                                   : m_display.Left(m_caret) + c + m_display.Mid(m_caret);

    wxString field = text.Mid(at.start, 5);
    field.Trim(true).Trim(false);
    if (LeadingNumber(field) > 255)
        return {};

    IPControlUpdate update = Rewrite(text);
    // Without a selection, a third digit typed behind two completes the octet, so the caret moves
    // on to the next octet, or to offset 4 in the last one. Otherwise the rewrite keeps the caret
    // behind the typed digit.
    if (!selected)
    {
        if (at.n == 2 && at.d == 3)
            m_caret = at.k < 3 ? OctetStartCaret(at.k + 1) : m_caret + 1;
    }
    else
    {
        // a is the selection's offset in its field. The caret lands behind the digit that replaced
        // the selected text.
        const long a = from - at.start;
        const long width = to - from;
        if (width == 2 || width == 3)
            m_caret = at.start + 3;
        else if (width == 1 && a == 1)
            m_caret = at.start + 2;
        else if (width == 1 && a == 2)
            m_caret = at.start + 3;
        else if (width == 1 && at.k < 3)
        {
            // A digit typed over the last of three completes the octet: on to the next.
            const IPControlUpdate next = SelectOctet(at.k + 1);
            update.insertionPoint = next.insertionPoint;
            update.selection = next.selection;
            return update;
        }
        else if (width == 1)
            m_caret = at.start + 4;
    }
    update.insertionPoint = m_caret;
    return update;
}

// The caret's offset and the octet's length are taken before the rewrite, because the step depends
// on the field as it was.
IPControlUpdate IPAddressModel::DeleteForward()
{
    const CaretPlace at = Place();
    IPControlUpdate update = Rewrite(WithoutCharAt(m_display, m_caret));
    m_caret += kDeleteForwardSteps[at.d][at.n];
    update.insertionPoint = m_caret;
    return update;
}

// Behind three digits the caret steps back with the removed digit. In an empty field only a blank
// is removed, which the rewrite restores, so the caret goes to the previous octet's end.
IPControlUpdate IPAddressModel::DeleteBackward()
{
    const CaretPlace at = Place();
    IPControlUpdate update = Rewrite(WithoutCharAt(m_display, m_caret - 1));
    if (at.n > 0)
    {
        if (at.d == 4 && at.n == 3)
            --m_caret;
    }
    else if (at.k > 0)
        m_caret = OctetEndCaret(at.k - 1);
    update.insertionPoint = m_caret;
    return update;
}

// At a jump with Shift held, or in the last octet, the caret stays where it is, so a selection
// never spans two octets.
IPControlUpdate IPAddressModel::MoveCaretRight(bool shift)
{
    const CaretPlace at = Place();
    const int step = kRightSteps[at.d][at.n];
    if (step != kJump)
        m_caret += step;
    else if (at.k < 3 && !shift)
        m_caret = OctetStartCaret(at.k + 1);
    return CaretMoved(shift);
}

IPControlUpdate IPAddressModel::MoveCaretLeft(bool shift)
{
    const CaretPlace at = Place();
    const int step = kLeftSteps[at.d][at.n];
    if (step != kJump)
        m_caret -= step;
    else if (at.k > 0 && !shift)
        m_caret = OctetEndCaret(at.k - 1);
    return CaretMoved(shift);
}

// With Shift, the selection runs between the anchor and the caret in whichever order they stand.
IPControlUpdate IPAddressModel::CaretMoved(bool shift)
{
    IPControlUpdate update;
    update.insertionPoint = m_caret;
    if (shift)
        update.selection = std::minmax(m_anchor, m_caret);
    return update;
}

// A dot typed into an empty octet does nothing. In the last octet the caret stays put.
IPControlUpdate IPAddressModel::JumpToNextOctet()
{
    const CaretPlace at = Place();
    if (at.n == 0)
        return {};
    if (at.k < 3)
        m_caret = OctetStartCaret(at.k + 1);
    IPControlUpdate update;
    update.insertionPoint = m_caret;
    return update;
}

// Offsets from the pressed octet's field start that lie on or between its digits. An empty octet
// has none.
bool IPAddressModel::DragPassesAt(long position) const
{
    const long d = position - FieldStart(m_pressOctet);
    switch (OctetLength(m_pressOctet))
    {
    case 1: return d >= 2 && d <= 3;
    case 2: return d >= 1 && d <= 3;
    case 3: return d >= 1 && d <= 4;
    }
    return false;
}

// Positions outside the text count as gaps, as do blanks and dots.
bool IPAddressModel::IsGap(long p) const
{
    return p < 0 || size_t(p) >= m_display.length() || m_display[p] == ' ' || m_display[p] == '.';
}

// Pulls the end back to just behind the last digit, then moves the start forward onto the first
// digit. The selection is then cut to the octet's length. For example, (0, 5) over " 12  ."
// becomes (1, 3). A selection is reported only if it changed.
IPControlUpdate IPAddressModel::TrimSelection(long from, long to) const
{
    long newFrom = from;
    long newTo = to;
    if (newTo != newFrom && IsGap(newTo))
    {
        while (newTo != newFrom && IsGap(newTo))
            --newTo;
        ++newTo;
    }
    while (newFrom != newTo && IsGap(newFrom))
        ++newFrom;
    const int n = OctetLength(OctetAtPosition(newFrom));
    while (newTo - newFrom > n)
        --newTo;

    IPControlUpdate update;
    if (newFrom != from || newTo != to)
        update.selection = std::make_pair(newFrom, newTo);
    return update;
}

// A caret on a dot selects the first octet. Otherwise kIdleTargets moves the caret onto the
// digits, for example to offset 3 in any empty field.
IPControlUpdate IPAddressModel::Idle(long selectionFrom, long selectionTo, long insertionPoint)
{
    if (selectionFrom != selectionTo)
        return TrimSelection(selectionFrom, selectionTo);

    m_caret = insertionPoint;
    if (IsDotPosition(m_caret))
        return SelectOctet(0);

    const CaretPlace at = Place();
    const long target = at.start + kIdleTargets[at.d][at.n];
    if (m_caret == target)
        return {};
    m_caret = target;
    IPControlUpdate update;
    update.insertionPoint = m_caret;
    return update;
}
