#include "Accessibility.h"

#include <gtk/gtk.h>

namespace {
// The widget that takes the focus and the input: for a multi-line text field the text view
// inside its scrolled window, for a self-drawn control its drawing area.
AtkObject *AccessibleOf(wxWindow *window)
{
    GtkWidget *widget = window->GetConnectWidget();
    return widget ? gtk_widget_get_accessible(widget) : nullptr;
}
} // namespace

void SetAccessibleName(wxWindow *control, const wxString &name, wxStaticText *label)
{
    AtkObject *accessible = AccessibleOf(control);
    if (!accessible)
        return;
    atk_object_set_name(accessible, name.utf8_str());
    AtkObject *labelAccessible = label ? AccessibleOf(label) : nullptr;
    if (labelAccessible) {
        atk_object_add_relationship(accessible, ATK_RELATION_LABELLED_BY, labelAccessible);
        atk_object_add_relationship(labelAccessible, ATK_RELATION_LABEL_FOR, accessible);
    }
}

void SetAccessibleLink(wxWindow *control, const wxString &name, const wxString &url)
{
    AtkObject *accessible = AccessibleOf(control);
    if (!accessible)
        return;
    atk_object_set_role(accessible, ATK_ROLE_LINK);
    atk_object_set_name(accessible, name.utf8_str());
    atk_object_set_description(accessible, url.utf8_str());
}
