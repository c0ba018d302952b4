#include "IPControl.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <cstdio>

wxBEGIN_EVENT_TABLE(IPControl, wxTextCtrl)
    EVT_KEY_DOWN(IPControl::OnKeyDown)
    EVT_KEY_UP(IPControl::OnKeyUp)
    EVT_CHAR(IPControl::OnChar)
    EVT_LEFT_DCLICK(IPControl::OnLeftDClick)
    EVT_LEFT_DOWN(IPControl::OnLeftDown)
    EVT_LEFT_UP(IPControl::OnLeftUp)
    EVT_RIGHT_DOWN(IPControl::OnRightDown)
    EVT_RIGHT_UP(IPControl::OnRightUp)
    EVT_MOTION(IPControl::OnMotion)
    EVT_IDLE(IPControl::OnIdle)
    EVT_WINDOW_CREATE(IPControl::OnCreate)
wxEND_EVENT_TABLE()

IPControl::IPControl(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                     const wxSize& size, long style)
    : wxTextCtrl(parent, id, wxEmptyString, pos, size, style | wxTE_CENTRE, wxDefaultValidator,
                 wxTextCtrlNameStr)
{
    SetMaxLength(IPAddressModel::kDisplayLength);
    SetValue(value);
    // The base class sized the control before this class could answer for
    // its best size; a size given by the caller is kept.
    InvalidateBestSize();
    SetInitialSize(size);
}

wxSize IPControl::DoGetBestSize() const
{
    // The widest address as the control shows it, every octet of three digits.
    static const wxString widest = *IPAddressModel().SetValue("255.255.255.255").text;
    const wxSize base = wxTextCtrl::DoGetBestSize();
    return wxSize(std::max(base.x, GetSizeFromTextSize(GetTextExtent(widest).x).x), base.y);
}

IPControl::~IPControl() = default;

void IPControl::SetValue(const wxString& text)
{
    Apply(m_model.SetValue(text));
}

wxTextCtrlHitTestResult IPControl::HitTest(const wxPoint& pt, long* pos) const
{
    return wxTextCtrl::HitTest(pt, pos);
}

wxString IPControl::GetAddress() const
{
    return m_model.GetAddress();
}

void IPControl::Apply(const IPControlUpdate& update)
{
    for (const wxString& octet : update.outOfRange)
        ReportOutOfRange(octet);
    // The base class writes the text, so that the dialog hears of every edit.
    if (update.text)
        wxTextCtrl::SetValue(*update.text);
    if (update.insertionPoint)
        SetInsertionPoint(*update.insertionPoint);
    if (update.selection)
        SetSelection(update.selection->first, update.selection->second);
}

void IPControl::ReportOutOfRange(const wxString& octet)
{
    const wxString message =
        wxString::Format(_("%s is not a valid entry. Please specify a value between 0 and 255."),
                         octet);
    wxMessageBox(message, wxMessageBoxCaptionStr, wxOK | wxCENTRE, nullptr, wxDefaultCoord, wxDefaultCoord);
}

long IPControl::HitPosition(const wxMouseEvent& event, wxPoint& point) const
{
    point = wxPoint(event.GetX(), GetClientSize().GetHeight() / 2);
    long position = 0;
    HitTest(point, &position);
    return position;
}

void IPControl::OnKeyDown(wxKeyEvent& event)
{
    long from, to;
    GetSelection(&from, &to);
    const IPAddressModel::KeyResult result = m_model.KeyDown(event.GetKeyCode(), event.ShiftDown(), from, to);
    Apply(result.update);
    if (!result.handled)
        event.Skip();
}

void IPControl::OnKeyUp(wxKeyEvent& event)
{
    m_model.KeyUp(event.GetKeyCode());
}

// Characters the model would not hold never reach the native field.
void IPControl::OnChar(wxKeyEvent& event)
{
    if (IPAddressModel::PassesCharacter(event.GetKeyCode(), event.ShiftDown()))
        event.Skip();
}

void IPControl::OnLeftDClick(wxMouseEvent& event)
{
    std::printf("In double click\n");
    wxPoint point;
    const long position = HitPosition(event, point);
    std::printf("double click - After Hittest, pos=%d, newPt.x=%d, newPt.y=%d\n", int(position), point.x, point.y);
    Apply(m_model.DoubleClickAt(position));
}

void IPControl::OnLeftDown(wxMouseEvent& event)
{
    std::printf("In left down\n");
    wxPoint point;
    const long position = HitPosition(event, point);
    std::printf("left down - After Hittest, pos=%d, newPt.x=%d, newPt.y=%d\n", int(position), point.x, point.y);
    m_model.PressAt(position);
    event.Skip();
}

void IPControl::OnLeftUp(wxMouseEvent& event)
{
    std::printf("Got left up\n");
    event.Skip();
}

void IPControl::OnRightDown(wxMouseEvent& event)
{
    event.Skip();
}

void IPControl::OnRightUp(wxMouseEvent& event)
{
    std::printf("Got right up\n");
    event.Skip();
}

// A drag selection stays on the digits of the octet where it started.
void IPControl::OnMotion(wxMouseEvent& event)
{
    std::printf("Dragging=%d, Moving=%d\n", int(event.Dragging()), int(event.Moving()));
    if (!event.Dragging())
    {
        event.Skip();
        return;
    }
    std::printf("In dragging\n");
    wxPoint point;
    const long position = HitPosition(event, point);
    std::printf("dragging - After Hittest, pos=%d\n", int(position));
    if (m_model.DragPassesAt(position))
        event.Skip();
}

// GTK knows an entry's frame and padding only once the entry is realized:
// the best size worked out before then is too small.
void IPControl::OnCreate(wxWindowCreateEvent& event)
{
    InvalidateBestSize();
    event.Skip();
}

void IPControl::OnIdle(wxIdleEvent& event)
{
    long from, to;
    GetSelection(&from, &to);
    Apply(m_model.Idle(from, to, GetInsertionPoint()));
    event.Skip();
}
