#include "FileDialogPath.h"

#include <gtk/gtk.h>

// The name from the chooser itself, in the file system's bytes.
bool ChosenPath(wxFileDialog &dialog, std::string &path)
{
    gchar *name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog.GetHandle()));
    if (name == nullptr)
        return false;
    path = name;
    g_free(name);
    return true;
}
