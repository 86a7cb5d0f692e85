// The application's entry: start-up, the window `main`, and the event loop.
#pragma once

namespace quillora {

// Starts the application and runs its event loop until the user quits; returns the
// process exit status.
int run(int argc, char** argv);

}  // namespace quillora
