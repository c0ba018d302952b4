// The window-free model of IPControl: four octet texts, the fixed 23-character
// display text that shows them, the tracked caret and the rules by which keys,
// clicks and idle time move caret and selection. Each operation returns what
// the control must do to its native text field, in the order it must do it.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <optional>
#include <utility>

// What an operation asks of the native control, applied in field order:
// report the out-of-range octets, write the text, place the caret, select.
struct IPControlUpdate
{
    wxArrayString outOfRange; // octet texts above 255, as typed, in order
    std::optional<wxString> text;
    std::optional<long> insertionPoint;
    std::optional<std::pair<long, long>> selection;
};

class IPAddressModel
{
public:
    static const int kDisplayLength = 23;

    // The octet (0 to 3) whose field holds position p; dots and the end count as octet 3.
    static int OctetAtPosition(long p);
    static long FieldStart(int k) { return 6 * k; }

    // The octet text without white space or "a", as a number 0..255 in "%d"
    // form, or "" when it is no number or negative. A value above 255 is
    // noted in outOfRange and becomes 255.
    static void ValidateOctet(wxString& s, wxArrayString& outOfRange);

    int OctetLength(int k) const { return int(m_octets[k].length()); }
    long OctetStartCaret(int k) const;
    long OctetEndCaret(int k) const;

    const wxString& DisplayText() const { return m_display; }
    long TrackedCaret() const { return m_caret; }
    long SelectionAnchor() const { return m_anchor; }
    wxString GetAddress() const;

    IPControlUpdate SetValue(const wxString& text);
    IPControlUpdate SelectOctet(int k);

    // A key going down, with the native selection at that moment. handled is
    // false for keys the model leaves to the native control and the dialog.
    struct KeyResult
    {
        bool handled;
        IPControlUpdate update;
    };
    KeyResult KeyDown(int keyCode, bool shiftDown, long selectionFrom, long selectionTo);
    void KeyUp(int keyCode);

    // Whether a character event may reach the native control: only those
    // that cannot put text into it that the model does not hold.
    static bool PassesCharacter(int keyCode, bool shiftDown);

    // Mouse, given the character position under the pointer.
    void PressAt(long position) { m_pressOctet = OctetAtPosition(position); }
    IPControlUpdate DoubleClickAt(long position) { return SelectOctet(OctetAtPosition(position)); }
    bool DragPassesAt(long position) const;

    // Brings a native caret or selection that came to rest elsewhere back
    // onto the digits of one octet.
    IPControlUpdate Idle(long selectionFrom, long selectionTo, long insertionPoint);

private:
    wxArrayString ParseAddress(const wxString& text);
    const wxString& FormatDisplayText();
    IPControlUpdate Rewrite(const wxString& text);

    // The octet, its field start, its length and the offset of the tracked
    // caret in the field, all taken before an edit.
    struct CaretPlace
    {
        int k;
        long start;
        int n;
        int d;
    };
    CaretPlace Place() const;

    IPControlUpdate InsertDigit(int digit, long from, long to);
    IPControlUpdate DeleteForward();
    IPControlUpdate DeleteBackward();
    IPControlUpdate MoveCaretLeft(bool shift);
    IPControlUpdate MoveCaretRight(bool shift);
    IPControlUpdate JumpToNextOctet();
    IPControlUpdate CaretMoved(bool shift);
    IPControlUpdate TrimSelection(long from, long to) const;
    bool IsGap(long p) const;

    wxString m_display;
    wxString m_octets[4];
    long m_anchor = -1;
    int m_pressOctet = 0;
    long m_caret = 0;
};
