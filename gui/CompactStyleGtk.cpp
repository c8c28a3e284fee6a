#include "CompactStyle.h"

#include <gtk/gtk.h>

#include <string>

namespace {
// The compact style's text size, and the style class that selects it for a window and everything
// inside it.
constexpr int COMPACT_POINT_SIZE = 8;
constexpr char COMPACT_STYLE_CLASS[] = "qtx-compact";

// Scoped to windows that carry the class, so GTK's file chooser, message boxes and the program's
// other top-level windows keep the user's font size.
const std::string COMPACT_CSS =
    ".qtx-compact, .qtx-compact * { font-size: " + std::to_string(COMPACT_POINT_SIZE) + "pt; }\n"
    ".qtx-compact entry { min-height: 20px; padding-top: 1px; padding-bottom: 1px; padding-left: 2px; padding-right: 2px; }\n"
    ".qtx-compact button { min-height: 18px; padding-top: 2px; padding-bottom: 2px; padding-left: 2px; padding-right: 2px; }\n"
    ".qtx-compact combobox button, .qtx-compact combobox box { min-height: 18px; padding-top: 0px; padding-bottom: 0px; }\n"
    ".qtx-compact checkbutton { padding-top: 0px; padding-bottom: 0px; }\n";

void InstallStyleSheet(GdkScreen *screen)
{
    static bool installed = false;
    if (installed || !screen)
        return;
    installed = true;
    GtkCssProvider *provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, COMPACT_CSS.c_str(), -1, nullptr);
    // Application priority: above the theme, below anything the user configured.
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}
} // namespace

int NormalPointSize()
{
    return COMPACT_POINT_SIZE;
}

void ApplyCompactControlStyle(wxWindow *window)
{
    GtkWidget *widget = static_cast<GtkWidget *>(window->GetHandle());
    if (!widget)
        return;
    InstallStyleSheet(gtk_widget_get_screen(widget));
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), COMPACT_STYLE_CLASS);
}
