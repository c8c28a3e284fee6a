/*
 * Fills a table of callables with the real dialogs, clock, browser, library loader and sleeper,
 * and hands out one process-wide instance that callers can change through the returned reference.
 */
#include "Seams.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

Seams Seams::Real()
{
    Seams s;
    s.messageBox = [](const wxString &message, const wxString &caption, long style) {
        return wxMessageBox(message, caption, style, nullptr);
    };
    s.chooseFile = [](wxWindow *parent, const wxString &message, const wxString &defaultName,
                      const wxString &wildcard, long style, wxString &path) {
        wxFileDialog dialog(parent, message, wxEmptyString, defaultName, wildcard, style);
        // On cancel `path` keeps what the caller put there, so it holds a choice only when the
        // result is true.
        if (dialog.ShowModal() == wxID_CANCEL)
            return false;
        path = dialog.GetPath();
        return true;
    };
    s.now = [] { return wxDateTime::Now(); };
    s.openBrowser = [](const wxString &url) { return wxLaunchDefaultBrowser(url); };
    s.loadLibrary = [](const std::string &name) { return hid::LoadHidLibrary(name); };
    s.sleeper = &hid::RealSleeper();
    return s;
}

Seams &CurrentSeams()
{
    // Built on the first call and shared by all later ones, so a replaced member stays replaced.
    static Seams seams = Seams::Real();
    return seams;
}
