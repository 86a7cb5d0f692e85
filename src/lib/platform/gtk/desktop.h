// How the application presents itself to the desktop: its connection to the display, the
// name its windows carry, its icon and its About dialog.
#pragma once

#include <gtk/gtk.h>

namespace quillora {

// Connects to the display before anything else needs it, and gives the process the
// application id as its program name (the X11 window class and the Wayland app id, which
// docks match with the desktop entry) and as the default icon of its windows. Without a
// display it prints "cannot open display" and returns false.
bool open_desktop_session();

// The About dialog: icon, name, version, licence and a one-line description.
void show_about_dialog(GtkWindow* parent);

}  // namespace quillora
