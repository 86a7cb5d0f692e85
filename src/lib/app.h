// The application apart from its toolkit: the embedded page's resources, the access policy
// and the bridge commands and services that need no window. The platform backend
// (platform/shell.h) runs the toolkit, the window and the web view around it.
#pragma once

#include <memory>
#include <string>

#include "bridge/dispatcher.h"
#include "policy/scope.h"
#include "services/watch.h"

namespace quillora {

struct AppCore {
  bool automation = false;  // --automation: a WebDriver client may drive the window
  std::unique_ptr<FileScope> scope;
  Dispatcher dispatcher;
  std::shared_ptr<WatchRegistry> watches;  // keeps the page's watches alive
};

// Registers the embedded page and builds the access policy, on a thread with an 8 MiB
// stack. False, with the reason in `error`, when the application cannot be assembled.
bool assemble_core(AppCore& core, std::string& error);

// Registers the program's commands, the file services and the draft journal; `emit`
// delivers events to the page.
void register_core_services(AppCore& core, EventSink emit);

// A page that loads anew has lost its listeners, so its old watches stop.
void page_reloading(AppCore& core);

// Starts the application and runs its event loop until the user quits; returns the
// process exit status.
int run(int argc, char** argv);

}  // namespace quillora
