// Native dialogs for the page: choosing a file or folder to open, a file to save to, and
// questions with a few answers. A chosen file or folder joins the access scope before the
// page hears of it.
#pragma once

#include "bridge/dispatcher.h"
#include "platform/gtk/web_host.h"
#include "policy/scope.h"

namespace quillora {

// dialog_open, dialog_save, dialog_ask.
void register_dialog_services(Dispatcher& dispatcher, WebHost& host, FileScope& scope);

}  // namespace quillora
