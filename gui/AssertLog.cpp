/*
 * Routes failed wx assertions to a handler that builds the whole line in memory, writes it and
 * returns to the caller.
 */
#include "AssertLog.h"

#include <cstdio>
#include <string>

#include <wx/debug.h>

void LogWxAssertions()
{
    wxSetAssertHandler(WriteWxAssertion);
}

void WriteWxAssertion(const wxString &file, int line, const wxString &func, const wxString &cond,
                      const wxString &message)
{
    std::string text = "qtx4720: wx assertion failed at " + file.utf8_string() + ":" + std::to_string(line) + " in " +
                       func.utf8_string() + ": " + cond.utf8_string();
    // Without a message the parentheses are left out too.
    if (!message.empty())
        text += " (" + message.utf8_string() + ")";
    text += "\n";
    // One write, so that lines from two threads do not interleave.
    std::fwrite(text.data(), 1, text.size(), stderr);
    // Pushes the line out at once, even where standard error is buffered.
    std::fflush(stderr);
}
