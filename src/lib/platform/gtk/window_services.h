// The window's own services for the page: its title, moving it from a drag region, and
// maximizing it.
#pragma once

#include "bridge/dispatcher.h"
#include "platform/gtk/web_host.h"

namespace quillora {

// window_set_title, window_start_dragging, window_toggle_maximize.
void register_window_services(Dispatcher& dispatcher, WebHost& host);

}  // namespace quillora
