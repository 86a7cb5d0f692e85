// Native dialogs for the page: choosing a file or folder to open, a file to save to, and
// questions with a few answers. A chosen file or folder joins the access scope before the
// page hears of it.
#pragma once

#include <string>

#include "bridge/dispatcher.h"
#include "platform/gtk/web_host.h"
#include "policy/scope.h"

namespace quillora {

// dialog_open, dialog_save, dialog_ask.
void register_dialog_services(Dispatcher& dispatcher, WebHost& host, FileScope& scope);

// The file the latest save dialog gave (empty after a cancel, or once taken), and forgets it.
std::string take_latest_save_choice();

}  // namespace quillora
