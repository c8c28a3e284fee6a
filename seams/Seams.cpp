/*
 * Binds the points where the program blocks, waits or asks to wxWidgets dialogs, the wall clock,
 * the HID loader and the system's file calls. CurrentSeams builds this set on its first call and
 * then returns a reference to the same object, so an assignment through it changes what later
 * callers get.
 */
#include "Seams.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "FileDialogPath.h"

Seams Seams::Real()
{
    Seams s;
    s.messageBox = [](const wxString &message, const wxString &caption, long style) {
        return wxMessageBox(message, caption, style, nullptr);
    };
    s.chooseFile = [](wxWindow *parent, const wxString &message, const wxString &defaultName,
                      const wxString &wildcard, long style, std::string &path) {
        wxFileDialog dialog(parent, message, wxEmptyString, defaultName, wildcard, style);
        // ChosenPath is asked only when the dialog was not cancelled; a false from it also counts
        // as no choice.
        return dialog.ShowModal() != wxID_CANCEL && ChosenPath(dialog, path);
    };
    s.now = [] { return wxDateTime::Now(); };
    s.openBrowser = [](const wxString &url) { return wxLaunchDefaultBrowser(url); };
    s.loadLibrary = [](const std::string &name) { return hid::LoadHidLibrary(name); };
    s.askSaveDiscardCancel = [](const wxString &message, const wxString &caption) {
        wxMessageDialog dialog(nullptr, message, caption, wxYES_NO | wxCANCEL | wxICON_QUESTION);
        // New labels leave the returned ids as they were: Save still comes back as wxID_YES and
        // Discard as wxID_NO.
        dialog.SetYesNoCancelLabels(wxID_SAVE, _("&Discard"), wxID_CANCEL);
        switch (dialog.ShowModal()) {
        case wxID_YES:
            return wxYES;
        case wxID_NO:
            return wxNO;
        default:
            return wxCANCEL;
        }
    };
    s.sleeper = &hid::RealSleeper();
    s.clock = &qtx::SystemClock();
    s.fileCalls = &qtx::PosixFileCalls();
    return s;
}

Seams &CurrentSeams()
{
    static Seams seams = Seams::Real();
    return seams;
}
