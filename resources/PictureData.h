// Pixel data drawn by gen_pictures.py (PictureData.cpp and the embedded lm_logo.bmp).
#pragma once

#include <cstddef>

constexpr int LED_PICTURE_COUNT = 4;
constexpr int APPICON_SIZE = 32;

// XPM text of the LED pictures, indexed 0 grey, 1 red, 2 green, 3 yellow.
extern const char *const *const LED_XPMS[LED_PICTURE_COUNT];
// The application icon, row by row, 4 bytes (R, G, B, alpha) per pixel.
extern const unsigned char APPICON_RGBA[APPICON_SIZE * APPICON_SIZE * 4];
// The logo as a complete Windows bitmap file, embedded by the build from lm_logo.bmp.
extern const unsigned char LM_LOGO_BMP[];
extern const std::size_t LM_LOGO_BMP_SIZE;
