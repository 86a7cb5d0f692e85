// The GTK application around the core: the window `main` with its web view, menu and
// shortcuts, the window's life, and the intake of files from the command line and from a
// second launch.
#pragma once

#include "bridge/dispatcher.h"
#include "platform/gtk/lifecycle.h"
#include "platform/gtk/web_host.h"
#include "policy/scope.h"

namespace quillora {

// Registers every bridge command and service that needs the window: dialogs, the opener,
// the window's own services and the window's life.
void register_window_bound_services(Dispatcher& dispatcher, WebHost& host, WindowLifecycle& lifecycle, FileScope& scope);

}  // namespace quillora
