// The window was drawn for a desktop whose controls are much tighter than GTK's default theme:
// there, text fields, buttons and choices are about 34 pixels tall and the pages of the fixed
// 500 x 600 frame overflow. A small style sheet for this program brings the controls back to
// the height the layout expects.
#pragma once

#include <wx/window.h>

// The size of the window's normal text in the compact style. Inside the main window this is "the
// system's normal GUI font" size: a control whose font is set explicitly must use it too, or it
// keeps the desktop's larger size while the compact style shrinks its siblings.
inline constexpr int COMPACT_POINT_SIZE = 8;

// The style class that selects the compact style for a window and everything inside it.
inline constexpr char COMPACT_STYLE_CLASS[] = "qtx-compact";

// Gives the window and all its controls the compact style; other windows keep the user's.
void ApplyCompactControlStyle(wxWindow *window);
