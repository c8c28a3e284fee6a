// The program's seams: every place where it would block, wait, ask the user or read the clock.
// The defaults are the real thing; tests replace members (see ScopedSeams) so that nothing
// really waits, no modal box blocks and the file dialog and clock are scripted.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <wx/datetime.h>
#include <wx/string.h>
#include <wx/window.h>

#include "AtomicFile.h"
#include "EngineClock.h"
#include "HidLibrary.h"
#include "Sleeper.h"

struct Seams {
    // Modal message box; returns what wxMessageBox returns.
    std::function<int(const wxString &message, const wxString &caption, long style)> messageBox;
    // File dialog. Returns false when the user cancels; otherwise stores the chosen path as the
    // file system spells it (see FileNames.h).
    std::function<bool(wxWindow *parent, const wxString &message, const wxString &defaultName,
                       const wxString &wildcard, long style, std::string &path)>
        chooseFile;
    std::function<wxDateTime()> now;
    std::function<bool(const wxString &url)> openBrowser;
    // Loads the board library by name ("AtUsbHid").
    std::function<std::unique_ptr<hid::HidModule>(const std::string &name)> loadLibrary;
    // Asks whether to save results before closing: wxYES (Save), wxNO (Discard) or wxCANCEL.
    std::function<int(const wxString &message, const wxString &caption)> askSaveDiscardCancel;
    // The short pause inside one exchange with the board, and the clock the engine's due times
    // are kept on.
    hid::Sleeper *sleeper = nullptr;
    qtx::EngineClock *clock = nullptr;
    // The system calls behind every file the window writes.
    qtx::FileCalls *fileCalls = nullptr;

    static Seams Real();
};

// The seams in force for the whole program.
Seams &CurrentSeams();

// Replaces the seams for a scope (tests) and restores the previous ones afterwards.
class ScopedSeams {
public:
    explicit ScopedSeams(const Seams &seams) : m_saved(CurrentSeams()) { CurrentSeams() = seams; }
    ~ScopedSeams() { CurrentSeams() = m_saved; }
    ScopedSeams(const ScopedSeams &) = delete;
    ScopedSeams &operator=(const ScopedSeams &) = delete;

private:
    Seams m_saved;
};
