// Pictures compiled into the program, found by their resource names.
#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>

// "APPICON": the application icon, 32 x 32, 32 bits per pixel.
wxIcon LoadAppIcon();
// "BMP_LM_LOGO": the maker's logo, 326 x 144, 24 bits per pixel.
wxBitmap LoadLogoBitmap();
// The four 15 x 15 LED pictures as XPM data: 0 grey, 1 red, 2 green, 3 yellow.
const char *const *LedXpm(int picture);
