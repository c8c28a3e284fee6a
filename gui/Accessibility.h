// Names for assistive technologies: screen readers, and GUI test tools that find controls by
// name. GTK names a text field or a choice after nothing, because its label is a widget of its
// own, and it shows a generic (self-drawn) control as an anonymous panel. Under GTK the names go
// to ATK (AccessibilityGtk.cpp), on Windows to the controls' accessible objects (AccessibilityMsw.cpp).
#pragma once

#include <wx/stattext.h>
#include <wx/string.h>
#include <wx/window.h>

// Gives the control this accessible name and marks it as labelled by the label (if any).
void SetAccessibleName(wxWindow *control, const wxString &name, wxStaticText *label = nullptr);

// Presents a self-drawn hyperlink as a link with this name, its target as the description.
void SetAccessibleLink(wxWindow *control, const wxString &name, const wxString &url);
