// A text field for an IPv4 address typed as four octets. The address lives in
// an IPAddressModel; the control feeds it keys, clicks and idle time and
// writes back the text, caret and selection it asks for.
#pragma once

#include "IPAddressModel.h"

#include <wx/textctrl.h>

class IPControl : public wxTextCtrl
{
public:
    IPControl(wxWindow* parent, wxWindowID id, const wxString& value = wxEmptyString,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize, long style = 0);
    virtual ~IPControl();

    // Shows the address in text and selects its first octet.
    void SetValue(const wxString& text) override;

    using wxTextCtrl::HitTest;
    wxTextCtrlHitTestResult HitTest(const wxPoint& pt, long* pos) const override;

    // The four octet texts joined by "."; "" when no octet holds a digit.
    virtual wxString GetAddress() const;

protected:
    // Wide enough for the widest address as shown, in the control's font.
    wxSize DoGetBestSize() const override;

private:
    void Apply(const IPControlUpdate& update);
    static void ReportOutOfRange(const wxString& octet);
    // The character column under the pointer, hit-tested at half the height.
    long HitPosition(const wxMouseEvent& event, wxPoint& point) const;

    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnChar(wxKeyEvent& event);
    void OnLeftDClick(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnRightDown(wxMouseEvent& event);
    void OnRightUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnIdle(wxIdleEvent& event);
    void OnCreate(wxWindowCreateEvent& event);

    IPAddressModel m_model;

    wxDECLARE_EVENT_TABLE();
};
