/*
 * Installs one style sheet for the whole default screen, so it reaches all of the program's
 * widgets there.
 */
#include "CompactStyle.h"

#include <gtk/gtk.h>

namespace {
const char *const COMPACT_CSS =
    "* { font-size: 8pt; }\n"
    "entry { min-height: 20px; padding-top: 1px; padding-bottom: 1px; padding-left: 2px; padding-right: 2px; }\n"
    "button { min-height: 18px; padding-top: 2px; padding-bottom: 2px; padding-left: 2px; padding-right: 2px; }\n"
    "combobox button, combobox box { min-height: 18px; padding-top: 0px; padding-bottom: 0px; }\n"
    "checkbutton { padding-top: 0px; padding-bottom: 0px; }\n";
}

void ApplyCompactControlStyle()
{
    static bool applied = false;
    GdkScreen *screen = gdk_screen_get_default();
    // Without a screen the flag stays false and a later call can still install the sheet;
    // afterwards, calls add no second provider.
    if (applied || !screen)
        return;
    applied = true;
    GtkCssProvider *provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, COMPACT_CSS, -1, nullptr);
    // Application priority: above the theme, below anything the user configured.
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen keeps its own reference; this drops the one from gtk_css_provider_new.
    g_object_unref(provider);
}
