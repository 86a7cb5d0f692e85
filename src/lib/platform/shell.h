// What a platform backend provides to the application: its connection to the desktop, and
// the toolkit's application with the window, the web view, the menu and the window-bound
// services around the core. The Linux backend is platform/gtk (GTK 4 and WebKitGTK); a
// backend for another system implements these two functions in a sibling folder.
#pragma once

#include "app.h"

namespace quillora::shell {

// Connects to the display; without one it says so on standard error and returns false.
bool open_display();

// Runs the application's loop (the first launch shows the window, a second launch hands
// its files over) until the user quits; returns the process exit status.
int run(AppCore& core, int argc, char** argv);

}  // namespace quillora::shell
