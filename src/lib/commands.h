// The program's own bridge commands: `convert_to_markdown`, `git_baseline` and
// `take_pending_opened_files`. They check their own arguments. `git_baseline` reads a file's
// committed text, so its path passes the access scope like every other read; the other two
// take no path. Long ones run on a worker thread and answer when done.
#pragma once

#include "bridge/dispatcher.h"
#include "policy/scope.h"

namespace quillora {

void register_commands(Dispatcher& dispatcher, const FileScope& scope);

// Diagnostic commands compiled into test builds only: `test_echo` returns a raw body and
// its X-Kind header, `test_emit` sends an event to the page.
void register_test_commands(Dispatcher& dispatcher, EventSink emit);

}  // namespace quillora
