// The compact style sheet belongs to the main window: its controls get 8 pt, while any other
// top-level window (GTK's file chooser and message boxes, the program's dialogs) keeps the
// user's font size.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "GuiTestUtil.h"
#include "MainFrameQTX4720.h"

namespace {

class StyledFrame : public MainFrameQTX4720 {
public:
    StyledFrame() : MainFrameQTX4720(nullptr, wxID_ANY, wxT("QTX4720")) {}
    using MainFrameQTX4720::m_textNumMeasurements;
    using MainFrameQTX4720::m_textStatus;
};

// The size GTK draws the widget's text at (not wx's idea of the window's font).
double RenderedPoints(wxWindow *window)
{
    GtkStyleContext *context = gtk_widget_get_style_context(window->GetConnectWidget());
    PangoFontDescription *font = nullptr;
    gtk_style_context_get(context, gtk_style_context_get_state(context), GTK_STYLE_PROPERTY_FONT, &font, nullptr);
    const double points = pango_font_description_get_size(font) / double(PANGO_SCALE);
    pango_font_description_free(font);
    return points;
}

double UserPoints()
{
    gchar *fontName = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-font-name", &fontName, nullptr);
    PangoFontDescription *font = pango_font_description_from_string(fontName);
    const double points = pango_font_description_get_size(font) / double(PANGO_SCALE);
    pango_font_description_free(font);
    g_free(fontName);
    return points;
}

TEST(CompactStyle, OnlyTheMainWindowsControlsGetTheCompactFont)
{
    const double user = UserPoints();
    ASSERT_NE(user, 8.0) << "the desktop font is 8 pt already; this test cannot tell the styles apart";

    StyledFrame *frame = new StyledFrame;
    frame->Show();
    // A dialog opened after the main window, as the program's dialogs and GTK's boxes are.
    wxDialog *dialog = new wxDialog(frame, wxID_ANY, "Dialog");
    wxTextCtrl *field = new wxTextCtrl(dialog, wxID_ANY, "text");
    dialog->Show();
    guitest::Pump();

    EXPECT_EQ(RenderedPoints(frame->m_textNumMeasurements), 8.0);
    EXPECT_EQ(RenderedPoints(frame->m_textStatus), 8.0);
    EXPECT_EQ(RenderedPoints(field), user);

    dialog->Destroy();
    frame->Destroy();
    guitest::Pump();
}

} // namespace
