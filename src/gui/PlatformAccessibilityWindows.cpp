// The accessibility part of the platform layer on Windows, read by screen
// readers through Microsoft Active Accessibility (and UI Automation's
// bridge from it). wxWidgets answers WM_GETOBJECT with a control's
// wxAccessible; a named control's object gives its name and leaves all
// else (role, value, state, children) to the system's standard object.
#include "Desktop.h"

#include <wx/access.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/window.h>

namespace
{

class NamedAccessible : public wxAccessible
{
public:
    NamedAccessible(wxWindow* control, const wxString& name)
        : wxAccessible(control), m_name(name)
    {
    }

    void SetName(const wxString& name) { m_name = name; }

    wxAccStatus GetName(int childId, wxString* name) override
    {
        if (childId != wxACC_SELF)
            return wxACC_NOT_IMPLEMENTED;
        *name = m_name;
        return wxACC_OK;
    }

private:
    wxString m_name;
};

// A window that keeps its own name (its title) and describes the latest
// announcement: Active Accessibility has no event that speaks a text no
// control shows, so the text stays readable as the window's description.
class AnnouncingAccessible : public wxAccessible
{
public:
    explicit AnnouncingAccessible(wxWindow* window) : wxAccessible(window) {}

    void SetText(const wxString& text) { m_text = text; }

    wxAccStatus GetDescription(int childId, wxString* description) override
    {
        if (childId != wxACC_SELF)
            return wxACC_NOT_IMPLEMENTED;
        *description = m_text;
        return wxACC_OK;
    }

private:
    wxString m_text;
};

} // namespace

namespace Platform
{

void SetAccessibleName(wxWindow& control, const wxString& name)
{
    if (auto* named = dynamic_cast<NamedAccessible*>(control.GetAccessible()))
        named->SetName(name);
    else
        control.SetAccessible(new NamedAccessible(&control, name));
}

// Active Accessibility has no relation between a field and its caption;
// the caption's text is the field's name.
void NameByCaption(wxWindow& field, wxStaticText& caption)
{
    SetAccessibleName(field, caption.GetLabelText());
}

wxString AccessibleName(wxWindow& control)
{
    wxString name;
    if (auto* named = dynamic_cast<NamedAccessible*>(control.GetAccessible()))
        named->GetName(wxACC_SELF, &name);
    return name;
}

// The system's list view exposes its items and their columns itself.
void ExposeListRows(wxListCtrl&)
{
}

void Announce(wxWindow& window, const wxString& text)
{
    auto* announcing = dynamic_cast<AnnouncingAccessible*>(window.GetAccessible());
    if (!announcing)
        window.SetAccessible(announcing = new AnnouncingAccessible(&window));
    announcing->SetText(text);
    wxAccessible::NotifyEvent(wxACC_EVENT_OBJECT_DESCRIPTIONCHANGE, &window, wxOBJID_CLIENT, wxACC_SELF);
}

} // namespace Platform
