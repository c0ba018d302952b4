// The desktop's part of the platform layer, which only the windows use: the
// program's icons, the file browser, and what screen readers are told. It is
// defined by the GUI library (PlatformDesktop*.cpp, PlatformAccessibility*.cpp),
// so a window-free file that calls it fails to compile, not to link.
#pragma once

#include <wx/string.h>

class wxIconBundle;
class wxListCtrl;
class wxStaticText;
class wxWindow;

namespace Platform
{

// The program's icon in every size it is drawn in, for its windows: from the
// executable's resources on Windows, from PNG data built in elsewhere.
const wxIconBundle& ProgramIcons();

// Shows a folder in the desktop's file browser. Returns false when the
// folder does not exist; other failures of the launcher are not reported.
bool OpenFolder(const wxString& folder);

// What a screen reader speaks for a control (ATK on GTK, Microsoft Active
// Accessibility on Windows), whatever the control shows. Setting it again
// replaces it.
void SetAccessibleName(wxWindow& control, const wxString& name);

// Names field by the caption beside it, and relates the two where the
// accessibility interface can (GTK's "labelled by"). Called again after the
// caption's text changes.
void NameByCaption(wxWindow& field, wxStaticText& caption);

// The name given to control by the two above; empty when none was given,
// though GTK may read a default (a button's label).
wxString AccessibleName(wxWindow& control);

// Makes the rows of a report-mode list readable by a screen reader, row by
// row and cell by cell. wxWidgets draws these lists itself on GTK, where
// they would otherwise show as an empty panel; Windows' own list control
// exposes its rows already.
void ExposeListRows(wxListCtrl& list);

// Tells a screen reader text at once, without showing it: the end of a
// search, which the window itself shows only by hiding its status.
void Announce(wxWindow& window, const wxString& text);

} // namespace Platform
