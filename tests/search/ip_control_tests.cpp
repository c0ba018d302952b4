/*
 * GUI tests of IPControl shown in a real frame. Most tests build key and mouse events and send
 * them straight through ProcessWindowEvent. Whether an event was skipped tells if the control
 * passed it on to the native field. A few tests move the real pointer and keyboard with
 * wxUIActionSimulator, and then poll with WaitUntil because that input arrives later. Checks cover
 * the shown text, the address, the selection, the count of text events and the trace the mouse
 * handlers print to standard output.
 */
#include "IPControl.h"

#include "GuiTest.h"

#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>

#include <vector>

namespace
{

// Real input through the display server (XTest) arrives asynchronously.
constexpr double REAL_INPUT_LIMIT = 3.0;

// The out-of-range message format, where %s is the octet as written. wxTEST_DIALOG expects the
// information box this produces.
const char kRangeMessage[] = "%s is not a valid entry. Please specify a value between 0 and 255.";

class IPControlTest : public testing::Test
{
protected:
    // The frame is shown and focused before the tests start. The text handler is bound last, so
    // m_textEvents counts only events caused by the test itself.
    void SetUp() override
    {
        m_frame = new wxFrame(nullptr, wxID_ANY, "IP");
        m_control = new IPControl(m_frame, 20070);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(m_control, 0, wxEXPAND | wxALL, 10);
        m_frame->SetSizerAndFit(sizer);
        m_frame->SetSize(300, 100);
        m_frame->Show();
        m_control->SetFocus();
        ProcessPendingEvents();
        m_control->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { ++m_textEvents; });
    }

    // Destroying the frame also removes the control, its child.
    void TearDown() override { m_frame->Destroy(); }

    // A key as the toolkit delivers it: key down, the character when the key
    // was passed on, key up. Returns whether the character reached the field.
    bool Press(int code, bool shift = false)
    {
        // If the control does not skip key down, it handled the key itself, so no character event
        // follows. This matches how the toolkit delivers keys.
        wxKeyEvent down = KeyEvent(wxEVT_KEY_DOWN, code, shift);
        m_control->ProcessWindowEvent(down);
        bool reached = false;
        if (down.GetSkipped())
        {
            wxKeyEvent character = KeyEvent(wxEVT_CHAR, code, shift);
            m_control->ProcessWindowEvent(character);
            reached = character.GetSkipped();
        }
        // Key up is always sent, so releasing Shift clears the selection anchor even when a key
        // was blocked.
        wxKeyEvent up = KeyEvent(wxEVT_KEY_UP, code, shift);
        m_control->ProcessWindowEvent(up);
        return reached;
    }

    void Type(const std::vector<int>& codes)
    {
        for (const int code : codes)
            Press(code);
    }

    wxKeyEvent KeyEvent(wxEventType type, int code, bool shift) const
    {
        wxKeyEvent event(type);
        event.m_keyCode = code;
        // Ordinary characters below WXK_START carry their own Unicode value. Special keys carry
        // WXK_NONE, as the toolkit gives them.
        event.m_uniChar = code < WXK_START ? code : WXK_NONE;
        event.SetShiftDown(shift);
        event.SetEventObject(m_control);
        return event;
    }

    wxMouseEvent Mouse(wxEventType type, long x) const
    {
        wxMouseEvent event(type);
        // y is fixed at 2, inside the control. The handlers under test use x to hit-test a
        // position.
        event.SetPosition(wxPoint(int(x), 2));
        event.SetEventObject(m_control);
        return event;
    }

    // The leftmost x whose hit-test gives position p.
    int XOfPosition(long p) const
    {
        // The scan runs left to right at mid height, so the first hit is the left edge of position
        // p. If no x gives p, the test fails and the scan returns 0.
        const int y = m_control->GetClientSize().GetHeight() / 2;
        for (int x = 0; x < m_control->GetClientSize().GetWidth(); ++x)
        {
            long hit = -1;
            m_control->HitTest(wxPoint(x, y), &hit);
            if (hit == p)
                return x;
        }
        ADD_FAILURE() << "no x hits position " << p;
        return 0;
    }


    // A real click at the left edge of the character at position p.
    void ClickAt(long p)
    {
        wxUIActionSimulator simulator;
        const int y = m_control->GetClientSize().GetHeight() / 2;
        // The simulated pointer needs screen coordinates, so the client point is converted first.
        simulator.MouseMove(m_control->ClientToScreen(wxPoint(XOfPosition(p), y)));
        simulator.MouseClick();
    }

    std::pair<long, long> Selection() const
    {
        long from, to;
        m_control->GetSelection(&from, &to);
        return {from, to};
    }

    wxFrame* m_frame = nullptr;
    IPControl* m_control = nullptr;
    int m_textEvents = 0;
};

TEST_F(IPControlTest, NewControlIsEmpty)
{
    EXPECT_EQ(m_control->GetAddress(), "");
    EXPECT_EQ(m_control->GetValue(), "     .     .     .     ");
    // An empty control rests its caret at 3, the middle of the first octet's slot.
    EXPECT_EQ(m_control->GetInsertionPoint(), 3);
    EXPECT_TRUE(m_control->HasFlag(wxTE_CENTRE));
}

TEST_F(IPControlTest, SetValueShowsTheAddressAndSelectsTheFirstOctet)
{
    const struct
    {
        const char* value;
        const char* address;
        const char* shown;
        std::pair<long, long> selection;
    } cases[] = {
        {"192.168.1.20", "192.168.1.20", " 192 . 168 .  1  . 20  ", {1, 4}},
        {"010.001.0.1", "10.1.0.1", " 10  .  1  .  0  .  1  ", {1, 3}},
        {"10.1", "10...1", " 10  .     .     .  1  ", {1, 3}},
        {"-3.2.1.0", ".2.1.0", "     .  2  .  1  .  0  ", {3, 3}},
        {"", "", "     .     .     .     ", {3, 3}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        m_control->SetValue(c.value);
        ProcessPendingEvents();
        EXPECT_EQ(m_control->GetAddress(), c.address);
        EXPECT_EQ(m_control->GetValue(), c.shown);
        EXPECT_EQ(Selection(), c.selection);
    }
}

TEST_F(IPControlTest, SetValueReportsAnOctetAbove255)
{
    wxTEST_DIALOG(m_control->SetValue("300.1.1.1"),
                  ExpectMessage(wxString::Format(kRangeMessage, "300"), wxMessageBoxCaptionStr, wxICON_INFORMATION));
    EXPECT_EQ(m_control->GetAddress(), "255.1.1.1");
}

TEST_F(IPControlTest, TypedDigitsFillTheOctetAndMoveOn)
{
    Type({'1', '9', '2'});
    EXPECT_EQ(m_control->GetAddress(), "192...");
    EXPECT_EQ(m_control->GetValue(), " 192 .     .     .     ");
    EXPECT_EQ(m_control->GetInsertionPoint(), 9);
    // Each digit that lands raises one text event. After the third digit the caret goes to 9, the
    // middle of the empty second octet.
    EXPECT_EQ(m_textEvents, 3);
    Type({'1', '.', '2'});
    EXPECT_EQ(m_control->GetAddress(), "192.1.2.");
}

TEST_F(IPControlTest, DigitAbove255IsDroppedSilently)
{
    Type({'2', '5', '6'});
    EXPECT_EQ(m_control->GetAddress(), "25...");
    EXPECT_EQ(m_control->GetInsertionPoint(), 3);
    // The '6' would make 256. It is dropped with no text event and no message, so the count stays
    // at two.
    EXPECT_EQ(m_textEvents, 2);
}

TEST_F(IPControlTest, DotKeyMovesOnOnlyFromAFilledOctet)
{
    // A dot in the still-empty first octet leaves the caret at 3.
    Press('.');
    EXPECT_EQ(m_control->GetInsertionPoint(), 3);
    Type({'7', '.'});
    EXPECT_EQ(m_control->GetInsertionPoint(), 9);
    Type({'1', '.', '2', '.', '3', '.'});
    EXPECT_EQ(m_control->GetAddress(), "7.1.2.3");
    // A dot in the last octet does not move on, so the caret stays behind the '3' at 21.
    EXPECT_EQ(m_control->GetInsertionPoint(), 21);
}

TEST_F(IPControlTest, BackspaceCrossesOnlyFromAnEmptyOctet)
{
    Type({'1', '2', '.'});
    EXPECT_EQ(m_control->GetInsertionPoint(), 9);
    // Backspace in the empty second octet only goes back to the end of "12", at 3.
    Press(WXK_BACK);
    EXPECT_EQ(m_control->GetInsertionPoint(), 3);
    Press(WXK_BACK);
    EXPECT_EQ(m_control->GetAddress(), "1...");
    // In "1..." the '1' sits at 2..3. Left moves to 2, and backspace there finds nothing in front
    // of it in this octet.
    Press(WXK_LEFT);
    EXPECT_EQ(m_control->GetInsertionPoint(), 2);
    Press(WXK_BACK);
    EXPECT_EQ(m_control->GetAddress(), "1...");
    EXPECT_EQ(m_control->GetInsertionPoint(), 2);
}

TEST_F(IPControlTest, ShiftRightSelectsUpToTheOctetsEnd)
{
    m_control->SetValue("192.168.1.20");
    Press(WXK_LEFT);
    Press(WXK_LEFT);
    Press(WXK_LEFT);
    ASSERT_EQ(m_control->GetInsertionPoint(), 1);

    // Shift down is sent alone, not through Press, so no key up clears the anchor while the arrows
    // are pressed.
    wxKeyEvent shift = KeyEvent(wxEVT_KEY_DOWN, WXK_SHIFT, true);
    m_control->ProcessWindowEvent(shift);
    // The selection grows one digit per Right from the anchor at 1. The fourth Right stops at 4,
    // the end of "192".
    const std::pair<long, long> expected[] = {{1, 2}, {1, 3}, {1, 4}, {1, 4}};
    for (const auto& selection : expected)
    {
        wxKeyEvent right = KeyEvent(wxEVT_KEY_DOWN, WXK_RIGHT, true);
        m_control->ProcessWindowEvent(right);
        EXPECT_EQ(Selection(), selection);
    }
    wxKeyEvent up = KeyEvent(wxEVT_KEY_UP, WXK_SHIFT, false);
    m_control->ProcessWindowEvent(up);
    ProcessPendingEvents();
    // After Shift goes up and idle runs, a selection lying on the digits is left as it is.
    EXPECT_EQ(Selection(), std::make_pair(1L, 4L));
}

TEST_F(IPControlTest, KeysThatWouldAddForeignTextAreBlocked)
{
    m_control->SetValue("10.0.0.1");
    const wxString shown = m_control->GetValue();
    const int blocked[] = {'a', 'Z', '-', ' ', WXK_CONTROL_V, WXK_CONTROL_X, WXK_NUMPAD_SUBTRACT};
    for (const int code : blocked)
        EXPECT_FALSE(Press(code)) << code;
    const int passing[] = {WXK_TAB, WXK_RETURN, WXK_ESCAPE, WXK_HOME};
    for (const int code : passing)
        EXPECT_TRUE(Press(code)) << code;
    EXPECT_EQ(m_control->GetValue(), shown);
    EXPECT_EQ(m_control->GetAddress(), "10.0.0.1");
}

TEST_F(IPControlTest, ClickThatLeavesTheCaretOnADotSelectsTheFirstOctet)
{
    m_control->SetValue("192.168.1.20");
    ProcessPendingEvents();
    // Position 11 is the dot after "168". Idle must turn the resting caret into the first octet's
    // selection, 1..4.
    ClickAt(11);
    EXPECT_TRUE(WaitUntil([this] { return Selection() == std::make_pair(1L, 4L); }, REAL_INPUT_LIMIT))
        << Selection().first << ".." << Selection().second;
}

TEST_F(IPControlTest, IdleMovesARestingCaretOntoTheDigits)
{
    m_control->SetValue("1.1.1.192");
    m_control->SetInsertionPoint(23);
    ProcessPendingEvents();
    // Behind the text, the caret goes back to 22, the end of "192".
    EXPECT_EQ(m_control->GetInsertionPoint(), 22);
    m_control->SetSelection(0, 23);
    ProcessPendingEvents();
    // A whole-field selection becomes the first octet's digit, "1" at 2..3.
    EXPECT_EQ(Selection(), std::make_pair(2L, 3L));
}

TEST_F(IPControlTest, DoubleClickSelectsTheOctetUnderThePointer)
{
    m_control->SetValue("1.12.123.4");
    testing::internal::CaptureStdout();
    wxMouseEvent click = Mouse(wxEVT_LEFT_DCLICK, XOfPosition(14));
    m_control->ProcessWindowEvent(click);
    const std::string trace = testing::internal::GetCapturedStdout();
    // The handler consumes the double click, so the native control does not select a word of its
    // own.
    EXPECT_FALSE(click.GetSkipped());
    EXPECT_EQ(Selection(), std::make_pair(13L, 16L));
    const int y = m_control->GetClientSize().GetHeight() / 2;
    // The handler prints the hit position and the point it used, with the same x and y as the
    // event.
    EXPECT_EQ(trace, wxString::Format("In double click\ndouble click - After Hittest, pos=14, newPt.x=%d, newPt.y=%d\n",
                                      XOfPosition(14), y));
}

TEST_F(IPControlTest, DragStaysOnThePressOctetsDigits)
{
    m_control->SetValue("1.12.123.4");
    testing::internal::CaptureStdout();
    wxMouseEvent down = Mouse(wxEVT_LEFT_DOWN, XOfPosition(13));
    m_control->ProcessWindowEvent(down);
    const struct
    {
        long position;
        bool passes;
    } moves[] = {{14, true}, {16, true}, {17, false}, {19, false}, {12, false}};
    for (const auto& move : moves)
    {
        wxMouseEvent drag = Mouse(wxEVT_MOTION, XOfPosition(move.position));
        drag.SetLeftDown(true);
        m_control->ProcessWindowEvent(drag);
        EXPECT_EQ(drag.GetSkipped(), move.passes) << move.position;
    }
    wxMouseEvent up = Mouse(wxEVT_LEFT_UP, XOfPosition(16));
    m_control->ProcessWindowEvent(up);
    wxMouseEvent rightUp = Mouse(wxEVT_RIGHT_UP, XOfPosition(16));
    m_control->ProcessWindowEvent(rightUp);
    const wxString trace = testing::internal::GetCapturedStdout();

    const int y = m_control->GetClientSize().GetHeight() / 2;
    wxString expected = wxString::Format("In left down\nleft down - After Hittest, pos=13, newPt.x=%d, newPt.y=%d\n",
                                         XOfPosition(13), y);
    for (const auto& move : moves)
        expected += wxString::Format("Dragging=1, Moving=0\nIn dragging\ndragging - After Hittest, pos=%ld\n",
                                     move.position);
    expected += "Got left up\nGot right up\n";
    EXPECT_EQ(trace, expected);
}

// A click gives the field the focus; then the letter and the minus sign are
// kept out and the digit is typed in front of the clicked one.
TEST_F(IPControlTest, RealKeysTypeDigitsAndNothingElse)
{
    m_control->SetValue("10.0.0.1");
    ProcessPendingEvents();
    // Position 20 is just in front of the last octet's '1'. The '5' must land there, giving 51.
    ClickAt(20);
    ASSERT_TRUE(WaitUntil([this] { return m_control->HasFocus() && m_control->GetInsertionPoint() == 20; }, REAL_INPUT_LIMIT));
    wxUIActionSimulator().Text("x-5");
    EXPECT_TRUE(WaitUntil([this] { return m_control->GetAddress() == "10.0.0.51"; }, REAL_INPUT_LIMIT)) << m_control->GetAddress();
    EXPECT_EQ(m_control->GetValue(), " 10  .  0  .  0  . 51  ");
}

} // namespace
