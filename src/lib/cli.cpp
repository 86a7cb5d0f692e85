/*
 * Parses the command line with GLib's option parser and decides whether the program ends here or
 * goes on to start. A status is returned for --version and for a parse error, while nullopt means
 * carry on. File arguments and --automation are accepted but not passed on, since the full command
 * line is read again later.
 */
#include "cli.h"

#include <glib.h>

#include <cstdio>

#include "glib/gobject_ptr.h"
#include "quillora/version.h"

namespace quillora {

namespace {

constexpr const char* kSummary =
    "Lightweight Markdown Reader. Opens the named Markdown, Word (.docx), Excel (.xlsx) and HTML\n"
    "files in tabs; while Quillora runs, a second start hands its files to the open window.";

// Keep these in step with kExitNoDisplay and kExitUsage in cli.h.
constexpr const char* kExitStatuses =
    "Exit status:\n"
    "  0  the window was closed, or the files were handed to the running window\n"
    "  1  the display cannot be opened, or the application failed to start\n"
    "  2  unknown or malformed option";

}  // namespace

std::optional<int> read_command_line(int argc, char** argv) {
  gboolean version = FALSE, automation = FALSE;
  gchar** files = nullptr;
  // An option must be listed here to be accepted: without its entry, --automation would end in
  // kExitUsage, even though its value is not used in this function.
  const GOptionEntry entries[] = {
      {"version", 0, 0, G_OPTION_ARG_NONE, &version, "Print the version and exit", nullptr},
      {"automation", 0, 0, G_OPTION_ARG_NONE, &automation, "Let a WebDriver client drive the window (tests)",
       nullptr},
      {G_OPTION_REMAINING, 0, 0, G_OPTION_ARG_FILENAME_ARRAY, &files, nullptr, nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};

  GOptionContextPtr context(g_option_context_new("[FILE|URI...]"));
  g_option_context_set_summary(context.get(), kSummary);
  g_option_context_set_description(context.get(), kExitStatuses);
  g_option_context_add_main_entries(context.get(), entries, nullptr);

  // The parse consumes what it recognises, so it works on a copy: the application later
  // sees the whole command line. --help prints and exits from inside the parse.
  GStrvPtr args(g_new0(gchar*, argc + 1));
  // Each string is duplicated because the parse frees the ones it removes from the array.
  for (int i = 0; i < argc; ++i) args.get()[i] = g_strdup(argv[i]);
  gchar** strv = args.get();
  GError* error = nullptr;
  const gboolean parsed = g_option_context_parse_strv(context.get(), &strv, &error);
  // The parse allocates the file list, so it is taken over here just to be freed on return.
  GStrvPtr remaining(files);
  GErrorPtr owned_error(error);
  if (!parsed) {
    std::fprintf(stderr, "quillora: %s (see quillora --help)\n", owned_error->message);
    return kExitUsage;
  }
  if (version) {
    std::printf("quillora %s\n", kVersion);
    return 0;
  }
  return std::nullopt;
}

}  // namespace quillora
