// The program's own bridge commands: `convert_to_markdown`, `git_baseline` and
// `take_pending_opened_files`. They check their own arguments; the access policy does not
// apply to them. Long ones run on a worker thread and answer when done.
#pragma once

#include "bridge/dispatcher.h"

namespace quillora {

void register_commands(Dispatcher& dispatcher);

// Diagnostic commands compiled into test builds only: `test_echo` returns a raw body and
// its X-Kind header, `test_emit` sends an event to the page.
void register_test_commands(Dispatcher& dispatcher, EventSink emit);

}  // namespace quillora
