// The command line of `quillora`, read before anything touches the display.
#pragma once

#include <optional>

namespace quillora {

// Exit statuses of `quillora`, as its --help lists them.
inline constexpr int kExitUsage = 2;         // an unknown option or a malformed one
inline constexpr int kExitNoDisplay = 1;     // the display cannot be opened (or start-up failed)

// Reads the options. --help and --version print to standard output and give status 0; an
// option the program does not know prints a one-line error and gives kExitUsage. Returns
// nothing when the application should start (the arguments are then read again by the
// running instance, which takes files and URIs from them).
std::optional<int> read_command_line(int argc, char** argv);

}  // namespace quillora
