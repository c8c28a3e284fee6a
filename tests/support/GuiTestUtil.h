// Small helpers for GUI tests: let GTK deliver pending events, and fire a control's event the way
// a user action would reach its handler.
#pragma once
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/button.h>
#include <wx/window.h>

namespace guitest {

inline void Pump(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i) {
        wxTheApp->ProcessPendingEvents();
        while (wxTheApp->Pending())
            wxTheApp->Dispatch();
        wxTheApp->ProcessIdle();
    }
}

inline void Click(wxButton *button)
{
    wxCommandEvent ev(wxEVT_BUTTON, button->GetId());
    ev.SetEventObject(button);
    button->ProcessWindowEvent(ev);
}

inline void Toggle(wxCheckBox *box, bool checked)
{
    box->SetValue(checked);
    wxCommandEvent ev(wxEVT_CHECKBOX, box->GetId());
    ev.SetEventObject(box);
    ev.SetInt(checked ? 1 : 0);
    box->ProcessWindowEvent(ev);
}

inline void Choose(wxChoice *choice, int index)
{
    choice->SetSelection(index);
    wxCommandEvent ev(wxEVT_CHOICE, choice->GetId());
    ev.SetEventObject(choice);
    ev.SetInt(index);
    if (index >= 0)
        ev.SetString(choice->GetString(index));
    choice->ProcessWindowEvent(ev);
}

} // namespace guitest
