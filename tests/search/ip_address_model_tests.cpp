/*
 * Unit tests of IPAddressModel, the logic behind the IP field, run without any window. The display
 * is 23 characters: four 5-character octet slots joined by dots at 5, 11 and 17, with positions
 * being caret places 0 to 23. Model pairs one model with a Field. It feeds each update the model
 * returns into the field, and the field's selection back into the next call, as a control would.
 * Tables of cases give the input, the expected address and the caret or selection after each step.
 */
#include "IPAddressModel.h"
#include "TextFieldDouble.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{


// One key press. shift is the state of the Shift key at that press; it is false unless a case sets
// it.
struct Key
{
    int code;
    bool shift = false;
};

class Model
{
public:
    // Applying SetValue's update gives the field the display text and the first octet's selection,
    // so Press starts where a real control would.
    explicit Model(const wxString& value) { field.Apply(model.SetValue(value)); }

    // The caret put at p and moved onto a legal place, as after a click.
    void PutCaret(long p)
    {
        // Clicks leave an empty selection at the clicked place. Idle then moves it onto digits.
        // For example, PutCaret(11) on a dot selects the first octet.
        field.from = field.to = p;
        field.Apply(model.Idle(p, p, p));
    }

    bool Press(const Key& key)
    {
        // The key acts on the field's current selection, so earlier presses and PutCaret decide
        // where a digit lands.
        const IPAddressModel::KeyResult result = model.KeyDown(key.code, key.shift, field.from, field.to);
        field.Apply(result.update);
        // handled is false for keys the model leaves to the native control.
        return result.handled;
    }

    IPAddressModel model;
    Field field;
};

// value goes in. address is what GetAddress gives back, display is the 23-character text, and
// outOfRange lists the octet strings reported above 255, in order.
struct ValueCase
{
    const char* value;
    const char* address;
    const char* display;
    std::vector<wxString> outOfRange;
};

TEST(IPAddressModel, SetValueParsesValidatesAndLaysOut)
{
    // These rows fix how parts that are too few, too many or not numeric are placed. For example,
    // "10.1" keeps 10 first and 1 last, and "7" alone goes to the last octet. Octets above 255
    // become 255 and are reported as written, so "0300" is reported with its leading zero.
    const ValueCase cases[] = {
        {"", "", "     .     .     .     ", {}},
        {"192.168.1.20", "192.168.1.20", " 192 . 168 .  1  . 20  ", {}},
        {"010.001.0.1", "10.1.0.1", " 10  .  1  .  0  .  1  ", {}},
        {"300.1.1.1", "255.1.1.1", " 255 .  1  .  1  .  1  ", {"300"}},
        {"0300.1.999.1", "255.1.255.1", " 255 .  1  . 255 .  1  ", {"0300", "999"}},
        {"10.1", "10...1", " 10  .     .     .  1  ", {}},
        {"7", "...7", "     .     .     .  7  ", {}},
        {"-5.1.2.3", ".1.2.3", "     .  1  .  2  .  3  ", {}},
        {" 7 .a8a.x.1 2", "7.8..", "  7  .  8  .     .     ", {}},
        {"1.2.3.4.5", "1.2.3.5", "  1  .  2  .  3  .  5  ", {}},
        {"1.2.3.4.5.6", "1.2.3.", "  1  .  2  .  3  .     ", {}},
    };
    for (const ValueCase& c : cases)
    {
        SCOPED_TRACE(c.value);
        IPAddressModel model;
        const IPControlUpdate update = model.SetValue(c.value);
        EXPECT_EQ(model.GetAddress(), c.address);
        ASSERT_TRUE(update.text);
        EXPECT_EQ(*update.text, c.display);
        EXPECT_EQ(model.DisplayText(), c.display);
        // Every display, the empty one included, has the fixed length, so positions mean the same
        // thing for any value.
        EXPECT_EQ(model.DisplayText().length(), size_t(IPAddressModel::kDisplayLength));
        EXPECT_EQ(std::vector<wxString>(update.outOfRange.begin(), update.outOfRange.end()), c.outOfRange);
    }
}

TEST(IPAddressModel, SetValueSelectsTheFirstOctet)
{
    const struct
    {
        const char* value;
        long from, to;
    } cases[] = {{"", 3, 3}, {"1.2.3.4", 2, 3}, {"12.2.3.4", 1, 3}, {"192.2.3.4", 1, 4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        IPAddressModel model;
        const IPControlUpdate update = model.SetValue(c.value);
        EXPECT_EQ(update.selection, std::make_pair(c.from, c.to));
        EXPECT_EQ(update.insertionPoint, c.to);
        // The model keeps the selection's end as its own caret, which later Idle and key handling
        // start from.
        EXPECT_EQ(model.TrackedCaret(), c.to);
    }
}

TEST(IPAddressModel, OctetAtPositionAndCarets)
{
    // Each dot and everything past the third dot count as octet 3. So a position is never outside
    // an octet.
    const int octets[] = {0, 0, 0, 0, 0, 3, 1, 1, 1, 1, 1, 3, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3};
    for (long p = 0; p <= 23; ++p)
        EXPECT_EQ(IPAddressModel::OctetAtPosition(p), octets[p]) << p;

    IPAddressModel model;
    model.SetValue("123.1..22");
    // With "123.1..22", octet 1 holds "1" at 8..9. The empty octet 2 has start and end both at its
    // slot's middle, 12+3=15. Octet 3 holds "22" at 18+1=19..21.
    const long starts[] = {1, 8, 15, 19}, ends[] = {4, 9, 15, 21};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(model.OctetStartCaret(k), starts[k]) << k;
        EXPECT_EQ(model.OctetEndCaret(k), ends[k]) << k;
    }
}

struct KeyCase
{
    const char* name;
    const char* value;
    long caret; // -1: as SetValue leaves it
    std::vector<Key> keys;
    const char* address;
    long from, to;
};

// Each case starts from value, with the caret either from SetValue or from PutCaret, and presses
// keys in order. For example, "typing over the last of three digits" puts the caret at 3 in "192".
// Shift+Right selects 3..4, and '5' replaces it with "195". The full octet then selects octet 1,
// "168", at 7..10.
const KeyCase kKeyCases[] = {
    {"typing 1 9 2 moves on", "", -1, {{'1'}, {'9'}, {'2'}}, "192...", 9, 9},
    {"a fourth digit starts the next octet", "", -1, {{'1'}, {'9'}, {'2'}, {'1'}}, "192.1..", 9, 9},
    {"256 drops the 6", "", -1, {{'2'}, {'5'}, {'6'}}, "25...", 3, 3},
    {"numpad digits", "", -1, {{WXK_NUMPAD1}, {WXK_NUMPAD0}}, "10...", 3, 3},
    {"digit typed in front", "1.1.1.1", 8, {{'5'}}, "1.51.1.1", 8, 8},
    {"third digit in the last octet", "1.1.1.25", 21, {{'5'}}, "1.1.1.255", 22, 22},
    {"typing over the selected octet", "192.168.1.20", -1, {{'7'}}, "7.168.1.20", 3, 3},
    {"typing over the last of three digits", "192.168.1.20", 3, {{WXK_SHIFT}, {WXK_RIGHT, true}, {'5'}},
     "195.168.1.20", 7, 10},
    {"dot in an empty octet", "", -1, {{'.'}}, "", 3, 3},
    {"dot in a filled octet", "10", 0, {{'1'}, {'.'}}, "1...10", 9, 9},
    {"numpad dot", "1.2", 3, {{WXK_NUMPAD_DECIMAL}}, "1...2", 9, 9},
    {"dot in the last octet", "1.2.3.4", 21, {{'.'}}, "1.2.3.4", 21, 21},
    {"backspace in an empty octet", "192..", 9, {{WXK_BACK}}, "192...", 4, 4},
    {"backspace in front of the first digit", "1.22.3.4", 7, {{WXK_BACK}}, "1.22.3.4", 7, 7},
    {"backspace behind three digits", "192.168.1.1", 4, {{WXK_BACK}}, "19.168.1.1", 3, 3},
    {"clear acts as backspace", "1.22.3.4", 9, {{WXK_CLEAR}, {WXK_CLEAR}}, "1..3.4", 9, 9},
    {"backspace empties then leaves the octet", "1.22.3.4", 9, {{WXK_BACK}, {WXK_BACK}, {WXK_BACK}},
     "1..3.4", 3, 3},
    {"delete in front", "192.1.1.1", 1, {{WXK_DELETE}}, "92.1.1.1", 1, 1},
    {"delete in front of two", "12.1.1.1", 1, {{WXK_DELETE}}, "2.1.1.1", 2, 2},
    {"delete behind the last digit", "192.1.1.1", 4, {{WXK_DELETE}}, "192.1.1.1", 4, 4},
    {"shift right stops at the octet's end", "192.1.1.1", 1,
     {{WXK_SHIFT}, {WXK_RIGHT, true}, {WXK_RIGHT, true}, {WXK_RIGHT, true}, {WXK_RIGHT, true}}, "192.1.1.1", 1, 4},
    {"shift left stops at the octet's start", "1.168.1.1", 10,
     {{WXK_SHIFT}, {WXK_LEFT, true}, {WXK_LEFT, true}, {WXK_LEFT, true}, {WXK_LEFT, true}}, "1.168.1.1", 7, 10},
    {"shift held before the first key", "192.1.1.1", 1, {{WXK_RIGHT, true}, {WXK_RIGHT, true}}, "192.1.1.1", 1, 3},
    {"right from the octet's end", "192.1.1.1", 4, {{WXK_RIGHT}}, "192.1.1.1", 8, 8},
    {"right at the very end stays", "1.1.1.192", 22, {{WXK_RIGHT}}, "1.1.1.192", 22, 22},
    {"left from the octet's start", "192.1.1.1", 8, {{WXK_LEFT}}, "192.1.1.1", 4, 4},
    {"left at the very start stays", "192.1.1.1", 1, {{WXK_LEFT}}, "192.1.1.1", 1, 1},
};

TEST(IPAddressModel, KeysEditAndMoveTheCaret)
{
    for (const KeyCase& c : kKeyCases)
    {
        SCOPED_TRACE(c.name);
        Model m(c.value);
        if (c.caret >= 0)
            m.PutCaret(c.caret);
        for (const Key& key : c.keys)
            EXPECT_TRUE(m.Press(key)) << key.code;
        EXPECT_EQ(m.model.GetAddress(), c.address);
        // The field's text must still match the model after the whole sequence, so updates must
        // carry every text change.
        EXPECT_EQ(m.field.text, m.model.DisplayText());
        EXPECT_EQ(m.field.from, c.from);
        EXPECT_EQ(m.field.to, c.to);
    }
}

TEST(IPAddressModel, ShiftAnchorLastsUntilShiftGoesUp)
{
    Model m("192.1.1.1");
    m.PutCaret(1);
    m.Press({WXK_SHIFT});
    // Shift down stores the caret as the selection's fixed end. Shift up clears it to -1, so a
    // later Shift+arrow starts a new selection.
    EXPECT_EQ(m.model.SelectionAnchor(), 1);
    m.model.KeyUp(WXK_SHIFT);
    EXPECT_EQ(m.model.SelectionAnchor(), -1);
}

TEST(IPAddressModel, OtherKeysAreLeftToTheNativeControl)
{
    const int codes[] = {'A', '-', WXK_TAB, WXK_RETURN, WXK_ESCAPE, WXK_HOME, WXK_END, WXK_F1};
    for (const int code : codes)
    {
        Model m("1.2.3.4");
        const wxString display = m.model.DisplayText();
        // Unhandled keys change nothing in the model, and the native control gets them.
        EXPECT_FALSE(m.Press({code})) << code;
        EXPECT_EQ(m.model.DisplayText(), display);
    }
}

TEST(IPAddressModel, OnlyCharactersThatCannotAddTextPass)
{
    // PassesCharacter decides on the character event: only characters that cannot put text into
    // the field pass. The same code can differ by Shift, as WXK_INSERT and 'a'/'A' show. Ctrl-C
    // and Ctrl-A pass, but Ctrl-V and Ctrl-X are blocked.
    const std::pair<int, bool> passing[] = {{WXK_TAB, false}, {WXK_TAB, true}, {WXK_RETURN, false},
                                            {WXK_NUMPAD_ENTER, false}, {WXK_ESCAPE, false}, {WXK_HOME, false},
                                            {WXK_END, true}, {WXK_UP, false}, {WXK_CONTROL_C, false},
                                            {WXK_CONTROL_A, false}, {WXK_INSERT, false}};
    const std::pair<int, bool> blocked[] = {{'a', false}, {'A', true}, {'-', false}, {' ', false},
                                            {WXK_CONTROL_V, false}, {WXK_CONTROL_X, false}, {WXK_INSERT, true},
                                            {WXK_NUMPAD_SUBTRACT, false}, {WXK_SUBTRACT, false}, {0xE9, false},
                                            {WXK_NONE, false}};
    for (const auto& [code, shift] : passing)
        EXPECT_TRUE(IPAddressModel::PassesCharacter(code, shift)) << code;
    for (const auto& [code, shift] : blocked)
        EXPECT_FALSE(IPAddressModel::PassesCharacter(code, shift)) << code;
}

struct IdleCase
{
    const char* name;
    const char* value;
    long from, to, caret;
    bool changes;
    long newFrom, newTo;
};

TEST(IPAddressModel, IdleBringsCaretAndSelectionOntoDigits)
{
    const IdleCase cases[] = {
        {"caret on a dot selects the first octet", "192.1.1.1", 11, 11, 11, true, 1, 4},
        {"caret on a dot, empty first octet", "", 5, 5, 5, true, 3, 3},
        {"caret in front of the field", "192.1.1.1", 0, 0, 0, true, 1, 1},
        {"caret in the empty field", "", 1, 1, 1, true, 3, 3},
        {"caret after one digit's right space", "1.1.1.1", 4, 4, 4, true, 3, 3},
        {"caret behind the whole text", "1.1.1.192", 23, 23, 23, true, 22, 22},
        {"caret behind the text, empty octet", "1.1.1.", 23, 23, 23, true, 21, 21},
        {"legal caret stays", "1.1.1.192", 20, 20, 20, false, 0, 0},
        {"selection over everything", "192.168.1.20", 0, 23, 23, true, 1, 4},
        {"selection over spaces and a dot", "1.12.1.1", 1, 8, 8, true, 2, 3},
        {"selection from a dot", "1.12.1.1", 5, 9, 9, true, 7, 9},
        {"selection of digits stays", "192.168.1.20", 1, 4, 4, false, 0, 0},
    };
    for (const IdleCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Model m(c.value);
        const IPControlUpdate update = m.model.Idle(c.from, c.to, c.caret);
        // Idle only moves the caret or selection. It never rewrites the text.
        EXPECT_FALSE(update.text);
        if (!c.changes)
        {
            EXPECT_FALSE(update.insertionPoint);
            EXPECT_FALSE(update.selection);
            continue;
        }
        m.field.from = c.from;
        m.field.to = c.to;
        m.field.Apply(update);
        EXPECT_EQ(m.field.from, c.newFrom);
        EXPECT_EQ(m.field.to, c.newTo);
    }
}

TEST(IPAddressModel, IdleSelectionLeavesTheTrackedCaret)
{
    Model m("192.168.1.20");
    m.PutCaret(7);
    // A whole-field selection is corrected on screen, but the caret tracked from the last click
    // stays at 7.
    m.model.Idle(0, 23, 23);
    EXPECT_EQ(m.model.TrackedCaret(), 7);
}

TEST(IPAddressModel, DragPassesOnlyOverThePressOctetsDigits)
{
    Model m("1.12.123.");
    const struct
    {
        long press;
        std::vector<long> passing;
    } cases[] = {{0, {2, 3}}, {7, {7, 8, 9}}, {14, {13, 14, 15, 16}}, {20, {}}};
    for (const auto& c : cases)
    {
        m.model.PressAt(c.press);
        for (long p = 0; p <= 23; ++p)
        {
            const bool expected = std::find(c.passing.begin(), c.passing.end(), p) != c.passing.end();
            EXPECT_EQ(m.model.DragPassesAt(p), expected) << "press " << c.press << " at " << p;
        }
    }
}

TEST(IPAddressModel, DoubleClickSelectsTheOctetUnderThePointer)
{
    Model m("1.12.123.");
    // Position 14 lies in "123", at 13..16. The whole octet is selected, and its end becomes the
    // tracked caret.
    m.field.Apply(m.model.DoubleClickAt(14));
    EXPECT_EQ(m.field.from, 13);
    EXPECT_EQ(m.field.to, 16);
    EXPECT_EQ(m.model.TrackedCaret(), 16);
}

TEST(IPAddressModel, ValidateOctet)
{
    const struct
    {
        const char* in;
        const char* out;
        const char* reported;
    } cases[] = {{"", "", nullptr},        {"  42 ", "42", nullptr}, {"007", "7", nullptr},
                 {"a1a", "1", nullptr},    {"1 2", "", nullptr},     {"x", "", nullptr},
                 {"-1", "", nullptr},      {"255", "255", nullptr},  {" 256", "255", "256"},
                 {"a999 ", "255", "999"},  {"+8", "8", nullptr}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.in);
        wxString s = c.in;
        wxArrayString reported;
        IPAddressModel::ValidateOctet(s, reported);
        EXPECT_EQ(s, c.out);
        if (c.reported)
        {
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_EQ(reported[0], c.reported);
        }
        else
        {
            EXPECT_TRUE(reported.empty());
        }
    }
}

} // namespace
