// Files dragged onto the window: reported to the page as `drag-drop` events, and added to
// the access scope when the drop arrives.
#pragma once

#include "platform/gtk/web_host.h"
#include "policy/scope.h"

namespace quillora {

void install_drop_target(WebHost& host, FileScope& scope);

}  // namespace quillora
