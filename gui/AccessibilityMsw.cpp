#include "Accessibility.h"

#include <wx/access.h>

namespace {
// The control's own accessible object (Windows' standard one for its kind of control) with the
// name, and for a link the role and the description, given here: what this class leaves "not
// implemented" wx answers from the standard object, so the control's value, state and actions
// are still Windows' own.
class NamedAccessible : public wxAccessible {
public:
    NamedAccessible(wxWindow *window, const wxString &name, const wxString &description, bool link)
        : wxAccessible(window), m_name(name), m_description(description), m_link(link)
    {
    }

    wxAccStatus GetName(int childId, wxString *name) override
    {
        if (childId != wxACC_SELF)
            return wxACC_NOT_IMPLEMENTED;
        *name = m_name;
        return wxACC_OK;
    }

    wxAccStatus GetDescription(int childId, wxString *description) override
    {
        if (childId != wxACC_SELF || m_description.empty())
            return wxACC_NOT_IMPLEMENTED;
        *description = m_description;
        return wxACC_OK;
    }

    wxAccStatus GetRole(int childId, wxAccRole *role) override
    {
        if (childId != wxACC_SELF || !m_link)
            return wxACC_NOT_IMPLEMENTED;
        *role = wxROLE_SYSTEM_LINK;
        return wxACC_OK;
    }

private:
    wxString m_name;
    wxString m_description;
    bool m_link;
};
} // namespace

// Active Accessibility has no "labelled by" relation: a screen reader takes a control's name from
// the object itself, so the name given here is the whole of it and the label needs no mark.
void SetAccessibleName(wxWindow *control, const wxString &name, wxStaticText *)
{
    // The window owns its accessible object and deletes it with itself.
    control->SetAccessible(new NamedAccessible(control, name, wxString(), false));
}

void SetAccessibleLink(wxWindow *control, const wxString &name, const wxString &url)
{
    control->SetAccessible(new NamedAccessible(control, name, url, true));
}
