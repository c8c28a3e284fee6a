/*
 * Turns the pixel arrays compiled into the program into wxWidgets objects, and hands out the LED
 * pictures as plain XPM text.
 */
#include "Resources.h"

#include <wx/image.h>
#include <wx/mstream.h>

#include "PictureData.h"

wxIcon LoadAppIcon()
{
    wxImage image(APPICON_SIZE, APPICON_SIZE, false);
    image.InitAlpha();
    unsigned char *rgb = image.GetData();
    unsigned char *alpha = image.GetAlpha();
    // wxImage keeps colour and alpha in separate planes: pixel 1 takes bytes 4 to 6 into rgb[3..5]
    // and byte 7 into alpha[1].
    for (int i = 0; i < APPICON_SIZE * APPICON_SIZE; ++i) {
        rgb[3 * i] = APPICON_RGBA[4 * i];
        rgb[3 * i + 1] = APPICON_RGBA[4 * i + 1];
        rgb[3 * i + 2] = APPICON_RGBA[4 * i + 2];
        alpha[i] = APPICON_RGBA[4 * i + 3];
    }
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(image));
    return icon;
}

wxBitmap LoadLogoBitmap()
{
    wxMemoryInputStream stream(LM_LOGO_BMP, LM_LOGO_BMP_SIZE);
    return wxBitmap(wxImage(stream, wxBITMAP_TYPE_BMP));
}

const char *const *LedXpm(int picture)
{
    if (picture < 0 || picture >= LED_PICTURE_COUNT)
        return nullptr;
    return LED_XPMS[picture];
}
