// Fuzzes the address control's window-free model with what an operator can
// do to the control: keys down and up (with or without Shift), clicks,
// double clicks, drags, selections the native control makes by itself, idle
// time and new values. A stand-in for the native field applies each update
// as IPControl does. After every step the model must keep its contract:
// a 23-character display text laid out from four octets, each empty or a
// number 0 to 255 written as "%d"; caret and selections inside the text;
// only edits change the address. (A value above 255 may still be reported
// after a digit typed over a selection that spans a dot: the field check
// before an insertion looks at the caret's field only.)
#include "FuzzSupport.h"
#include "IPAddressModel.h"
#include "TextFieldDouble.h"
#include "WxFuzzSupport.h"

#include <wx/defs.h>

#include <algorithm>

namespace
{

constexpr long LENGTH = IPAddressModel::kDisplayLength;

const int KEYS[] = {
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
    WXK_NUMPAD0, WXK_NUMPAD1, WXK_NUMPAD5, WXK_NUMPAD9,
    WXK_BACK, WXK_CLEAR, WXK_DELETE, '.', WXK_DECIMAL, WXK_NUMPAD_DECIMAL,
    WXK_SHIFT, WXK_LEFT, WXK_RIGHT, WXK_HOME, WXK_END, WXK_TAB, 'A', ' ', '-',
};


bool InText(long position)
{
    return position >= 0 && position <= LENGTH;
}

bool IsOctetText(const wxString& octet)
{
    if (octet.empty())
        return true;
    long value;
    return octet.length() <= 3 && octet.ToLong(&value, 10) && value >= 0 && value <= 255 &&
           wxString::Format("%d", int(value)) == octet;
}

// The display text by the layout: each octet centred in a 5-character field.
wxString Layout(const wxString octets[4])
{
    wxString display;
    for (int k = 0; k < 4; ++k)
    {
        if (k > 0)
            display += '.';
        const size_t n = octets[k].length();
        const wxString left(' ', n == 0 ? 5 : n == 1 ? 2 : 1);
        display += left + octets[k] + wxString(' ', 5 - left.length() - n);
    }
    return display;
}

// The four octets of the model, read back from its address.
void Octets(const IPAddressModel& model, wxString octets[4])
{
    const wxString address = model.GetAddress();
    for (int k = 0; k < 4; ++k)
        octets[k].clear();
    if (address.empty())
        return;
    wxString rest = address;
    for (int k = 0; k < 3; ++k)
    {
        FUZZ_CHECK(rest.Find('.') != wxNOT_FOUND);
        octets[k] = rest.BeforeFirst('.');
        rest = rest.AfterFirst('.');
    }
    FUZZ_CHECK(rest.Find('.') == wxNOT_FOUND);
    octets[3] = rest;
}

void CheckUpdate(const IPAddressModel& model, const IPControlUpdate& update)
{
    if (update.text)
        FUZZ_CHECK(*update.text == model.DisplayText());
    if (update.insertionPoint)
        FUZZ_CHECK(InText(*update.insertionPoint));
    if (update.selection)
        FUZZ_CHECK(InText(update.selection->first) && InText(update.selection->second) &&
                   update.selection->first <= update.selection->second);
}

void CheckModel(const IPAddressModel& model)
{
    wxString octets[4];
    Octets(model, octets);
    for (int k = 0; k < 4; ++k)
    {
        FUZZ_CHECK(IsOctetText(octets[k]));
        FUZZ_CHECK(model.OctetLength(k) == int(octets[k].length()));
    }
    FUZZ_CHECK(model.DisplayText() == Layout(octets));
    FUZZ_CHECK(InText(model.TrackedCaret()));
}

long Position(FuzzInput& input)
{
    return input.Byte() % (LENGTH + 1);
}

// A text for SetValue: up to 31 characters U+0000 to U+00FF.
wxString Value(FuzzInput& input)
{
    std::string bytes;
    for (int n = input.Byte() % 32; n > 0; --n)
        bytes.push_back(static_cast<char>(input.Byte()));
    return wxString::From8BitData(bytes.data(), bytes.size());
}

class Driver
{
public:
    explicit Driver(FuzzInput& input) : m_input(input)
    {
        Apply(m_model.SetValue(Value(input)));
    }

    // One step; false when the step may change the address.
    bool Step()
    {
        const uint8_t step = m_input.Byte();
        const bool shift = step & 0x80;
        switch (step % 8)
        {
        case 0: return KeyDown(KEYS[m_input.Byte() % std::size(KEYS)], shift);
        case 1: m_model.KeyUp(KEYS[m_input.Byte() % std::size(KEYS)]); return true;
        case 2: Click(Position(m_input)); return true;
        case 3: Apply(m_model.DoubleClickAt(Position(m_input))); return true;
        case 4: Drag(Position(m_input)); return true;
        case 5: NativeSelection(Position(m_input), Position(m_input)); return true;
        case 6: Apply(m_model.SetValue(Value(m_input))); return false;
        default: Apply(m_model.Idle(m_field.from, m_field.to, m_field.to)); return true;
        }
    }

    const IPAddressModel& Model() const { return m_model; }

private:
    void Apply(const IPControlUpdate& update)
    {
        CheckUpdate(m_model, update);
        m_field.Apply(update);
    }

    bool KeyDown(int key, bool shift)
    {
        const IPAddressModel::KeyResult result = m_model.KeyDown(key, shift, m_field.from, m_field.to);
        Apply(result.update);
        const bool digit = (key >= '0' && key <= '9') || (key >= WXK_NUMPAD0 && key <= WXK_NUMPAD9);
        if (!result.handled)
            FUZZ_CHECK(!result.update.text && !result.update.insertionPoint && !result.update.selection);
        return !digit && key != WXK_BACK && key != WXK_CLEAR && key != WXK_DELETE;
    }

    // The native control puts the caret under the pointer; the idle time
    // that follows brings it onto a legal place.
    void Click(long position)
    {
        m_model.PressAt(position);
        m_pressed = position;
        m_field.from = m_field.to = position;
        Apply(m_model.Idle(position, position, position));
    }

    // A drag from the last press selects as far as the model lets it pass.
    void Drag(long position)
    {
        if (!m_model.DragPassesAt(position))
            return;
        NativeSelection(m_pressed, position);
    }

    void NativeSelection(long from, long to)
    {
        m_field.from = std::min(from, to);
        m_field.to = std::max(from, to);
        Apply(m_model.Idle(m_field.from, m_field.to, m_field.to));
    }

    FuzzInput& m_input;
    IPAddressModel m_model;
    Field m_field;
    long m_pressed = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartWxForFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    Driver driver(input);
    CheckModel(driver.Model());
    while (!input.Empty())
    {
        const wxString before = driver.Model().GetAddress();
        const bool keepsAddress = driver.Step();
        CheckModel(driver.Model());
        if (keepsAddress)
            FUZZ_CHECK(driver.Model().GetAddress() == before);
    }
    return 0;
}
