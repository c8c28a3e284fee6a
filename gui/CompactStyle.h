// The window was drawn for a desktop whose controls are much tighter than GTK's default theme:
// there, text fields, buttons and choices are about 34 pixels tall and the pages of the fixed
// 500 x 600 frame overflow. A small style sheet for this program brings the controls back to
// the height the layout expects.
#pragma once

// Installs the style sheet once per process; later calls do nothing.
void ApplyCompactControlStyle();
