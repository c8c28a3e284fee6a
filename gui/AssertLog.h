// A failed wx assertion in the program is a fault to report, not a question for the user: it is
// written to standard error as one line and the program goes on. wx's own handler shows a box
// with a backtrace whose Stop button ends the program with SIGTRAP.
//
// The line goes to standard error only, not into the board's trace file: that file belongs to
// the board library, which truncates it when it makes its board and writes it through a stream
// of its own, so a line the window wrote there would be cut away or overwritten.
#pragma once

#include <wx/string.h>

// Installs WriteWxAssertion as wx's assertion handler.
void LogWxAssertions();

// "qtx4720: wx assertion failed at FILE:LINE in FUNC: COND (MESSAGE)" on standard error.
void WriteWxAssertion(const wxString &file, int line, const wxString &func, const wxString &cond,
                      const wxString &message);
