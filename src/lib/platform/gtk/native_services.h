// Services that need the window: dialogs, the opener, the window title and moves, and
// file drops. Every path or URL passes the access policy first.
#pragma once

#include <string>

#include "bridge/dispatcher.h"
#include "platform/gtk/web_host.h"
#include "policy/scope.h"

namespace quillora {

void register_window_services(Dispatcher& dispatcher, WebHost& host, FileScope& scope);

// The file the latest save dialog gave (empty after a cancel, or once taken), and forgets it.
std::string take_latest_save_choice();

// Reports files dragged onto the view to the page as `drag-drop` events; dropped items
// are added to the scope when the drop arrives.
void install_drop_target(WebHost& host, FileScope& scope);

}  // namespace quillora
