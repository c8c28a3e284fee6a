// The window was drawn for a desktop whose controls are much tighter than GTK's default theme:
// there, text fields, buttons and choices are about 34 pixels tall and the pages of the fixed
// 500 x 600 frame overflow. Under GTK a small style sheet for this program brings the controls
// back to the height the layout expects (CompactStyleGtk.cpp); Windows' own controls already have
// that height, so there the style changes nothing (CompactStyleMsw.cpp).
#pragma once

#include <wx/window.h>

// The size of the window's normal text: inside the main window this is "the system's normal GUI
// font" size. A control whose font is set explicitly must use it too, or it keeps another size
// than its siblings. Under GTK the compact style's 8 points, on Windows the system's GUI font's.
int NormalPointSize();

// Gives the window and all its controls the compact style; other windows keep the user's.
void ApplyCompactControlStyle(wxWindow *window);
