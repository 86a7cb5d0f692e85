#include "app.h"
#include "cli.h"

int main(int argc, char** argv) {
  // Help, the version and wrong options are answered without a window or a display.
  if (const auto status = quillora::read_command_line(argc, argv)) return *status;
  return quillora::run(argc, argv);
}
