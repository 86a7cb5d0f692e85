// Hands addresses and files to the desktop: web, mail and phone addresses to their default
// handler, a file inside the scope to its default application, and a file shown in the
// file manager.
#pragma once

#include "bridge/dispatcher.h"
#include "policy/scope.h"

namespace quillora {

// opener_open_url, opener_open_path, opener_reveal.
void register_opener_services(Dispatcher& dispatcher, FileScope& scope);

}  // namespace quillora
