#include "platform/gtk/application.h"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app.h"
#include "commands.h"
#include "glib/gobject_ptr.h"
#include "intake/pending_files.h"
#include "platform/gtk/desktop.h"
#include "platform/gtk/dialogs.h"
#include "platform/gtk/pdf_capture.h"
#include "platform/gtk/drops.h"
#include "platform/gtk/menu.h"
#include "platform/gtk/opener.h"
#include "platform/gtk/window_services.h"
#include "platform/shell.h"
#include "quillora/version.h"
#include "services/asset.h"

namespace quillora {
namespace {

// The toolkit's half of the running application; the core holds the rest.
struct GtkShell {
  AppCore* core = nullptr;
  GtkApplication* app = nullptr;
  std::unique_ptr<WebHost> host;
  std::unique_ptr<WindowLifecycle> lifecycle;
  GtkWindow* window = nullptr;  // the window `main`
};

void fatal(const std::string& message) {
  std::fprintf(stderr, "Quillora: %s\n", message.c_str());
  std::exit(1);
}

void emit_open_files(GtkShell& shell, const std::vector<std::string>& paths) {
  if (paths.empty() || !shell.host) return;
  shell.host->emit("open-files", Json(paths));
}

void setup_step(GtkApplication* app, GtkShell& shell) {
  MenuHandlers handlers;
  handlers.on_custom = [&shell](const std::string& id) {
    // handle_menu_event: forward the id to the page (once it listens); nothing else is
    // done natively.
    if (shell.window && shell.lifecycle) shell.lifecycle->emit_when_ready("menu-event", Json(id));
  };
  handlers.quit = [&shell]() {
    if (shell.lifecycle) shell.lifecycle->request_quit();
    else g_application_quit(G_APPLICATION(shell.app));
  };
  handlers.window = [&shell]() { return shell.window; };
  handlers.editing = [&shell](const char* command) {
    if (shell.host) webkit_web_view_execute_editing_command(shell.host->view(), command);
  };
  GError* err = nullptr;
  auto menu = adopt(create_menu(app, std::move(handlers), &err));
  if (!menu) {
    GErrorPtr e(err);
    fatal(std::string("failed to create menu: ") + (e ? e->message : "unknown error"));
  }
  gtk_application_set_menubar(app, menu.get());
  if (!gtk_application_get_menubar(app)) fatal("failed to set menu: the menu bar was not installed");
}

void create_window(GtkApplication* app, GtkShell& shell) {
  AppCore& core = *shell.core;
  GtkWidget* window = gtk_application_window_new(app);
  shell.window = GTK_WINDOW(window);
  gtk_window_set_title(shell.window, "Quillora");
  gtk_window_set_default_size(shell.window, 1200, 800);
  gtk_widget_set_size_request(window, 800, 600);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), TRUE);

  FileScope& scope = *core.scope;
  shell.host = std::make_unique<WebHost>(
      shell.window, core.dispatcher,
      [&scope](const std::string& uri_path) { return serve_asset(uri_path, scope); },
      core.automation);
  EventSink emit = [&shell](const std::string& event, const Json& payload) {
    if (shell.host) shell.host->emit(event, payload);
  };
  register_core_services(core, emit);
  install_drop_target(*shell.host, scope);
  shell.lifecycle = std::make_unique<WindowLifecycle>(app, shell.window, *shell.host);
  register_window_bound_services(core.dispatcher, *shell.host, *shell.lifecycle, scope);
  // A page that loads anew has lost its listeners; its old watches must stop too.
  g_signal_connect(shell.host->view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* s = static_cast<GtkShell*>(data);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    page_reloading(*s->core);
    if (s->lifecycle) s->lifecycle->page_reloading();
  }), &shell);
#ifdef QUILLORA_TESTING
  register_test_commands(core.dispatcher, emit);
#endif
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
    static_cast<GtkShell*>(data)->window = nullptr;
  }), &shell);

  setup_step(app, shell);
  install_shortcuts(shell.window);
  // The window appears once its page is ready for input (WindowLifecycle).
}

std::vector<std::string> arguments_of(GApplicationCommandLine* cmdline) {
  int argc = 0;
  GStrvPtr argv(g_application_command_line_get_arguments(cmdline, &argc));
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv.get()[i]) == "--automation") continue;
    args.emplace_back(argv.get()[i]);
  }
  return args;
}

// Keeps the handed-over paths the page can open; each other one is named on the launching
// command line's standard error and, once the page listens, in a notice in the window.
std::vector<std::string> openable(GtkShell& shell, GApplicationCommandLine* cmdline, const std::vector<std::string>& paths,
                                  std::vector<std::string>& refusals) {
  std::vector<std::string> kept;
  for (const auto& path : paths) {
    if (auto refusal = handed_file_refusal(path, *shell.core->scope)) {
      g_application_command_line_printerr(cmdline, "%s\n", refusal->c_str());
      refusals.push_back(std::move(*refusal));
    } else {
      kept.push_back(path);
    }
  }
  return kept;
}

void show_refusals(GtkShell& shell, const std::vector<std::string>& refusals) {
  if (!shell.lifecycle) return;
  for (const auto& text : refusals) shell.lifecycle->emit_when_ready("notice", Json{{"text", text}, {"kind", "error"}});
}

int on_command_line(GApplication* gapp, GApplicationCommandLine* cmdline, gpointer data) {
  auto& shell = *static_cast<GtkShell*>(data);
  auto* app = GTK_APPLICATION(gapp);
  const std::vector<std::string> args = arguments_of(cmdline);
  const char* cwd = g_application_command_line_get_cwd(cmdline);

  if (!g_application_command_line_get_is_remote(cmdline)) {
    // The first launch: its file arguments and file URIs are handed over like documents
    // the desktop asks us to open. They wait in the queue until the page drains it.
    std::vector<std::string> uris;
    for (const auto& a : args) {
      if (a.rfind("-", 0) == 0) continue;
      if (a.find("://") != std::string::npos) {
        uris.push_back(a);
      } else {
        auto file = adopt(g_file_new_for_commandline_arg_and_cwd(a.c_str(), cwd));
        GCharPtr uri(g_file_get_uri(file.get()));
        uris.emplace_back(uri.get());
      }
    }
    std::vector<std::string> refusals;
    auto paths = openable(shell, cmdline, file_uris_to_paths(uris), refusals);
    if (!paths.empty()) PendingFiles::instance().append(paths);
    if (!shell.window) create_window(app, shell);
    else emit_open_files(shell, paths);
    show_refusals(shell, refusals);
    return 0;
  }

  // A second launch: bring the window forward, then hand over the files it names.
  if (shell.window && shell.lifecycle) shell.lifecycle->present();
  std::vector<std::string> refusals;
  auto paths = openable(shell, cmdline, second_launch_files(args, cwd ? cwd : ""), refusals);
  if (!paths.empty()) {
    PendingFiles::instance().append(paths);
    if (shell.window) emit_open_files(shell, paths);
  }
  show_refusals(shell, refusals);
  return 0;
}

}  // namespace

void register_window_bound_services(Dispatcher& d, WebHost& host, WindowLifecycle& lifecycle, FileScope& scope) {
  register_dialog_services(d, host, scope);
  register_opener_services(d, scope);
  register_window_services(d, host);
  lifecycle.register_commands(d);
  register_pdf_services(d, host);
}

namespace shell {

bool open_display() { return open_desktop_session(); }

int run(AppCore& core, int argc, char** argv) {
  GtkShell shell;
  shell.core = &core;
  auto app = adopt(gtk_application_new(kAppId, G_APPLICATION_HANDLES_COMMAND_LINE));
  if (!app) fatal("the application could not be built");
  shell.app = app.get();
  g_set_application_name("Quillora");
  WebHost::register_schemes(core.automation);
  g_signal_connect(app.get(), "command-line", G_CALLBACK(on_command_line), &shell);
  // Ended by the session or from a terminal: quit at once, and take the page's process along;
  // left to the default action, a page busy in a long task outlived the app.
  std::vector<guint> signal_sources;
  for (int signum : {SIGTERM, SIGINT, SIGHUP})
    signal_sources.push_back(g_unix_signal_add(signum, +[](gpointer data) -> gboolean {
      auto* s = static_cast<GtkShell*>(data);
      if (s->lifecycle) s->lifecycle->end_now();
      else g_application_quit(G_APPLICATION(s->app));
      return G_SOURCE_CONTINUE;
    }, &shell));
  const int status = g_application_run(G_APPLICATION(app.get()), argc, argv);
  for (guint source : signal_sources) g_source_remove(source);
  shell.lifecycle.reset();
  shell.host.reset();
  return status;
}

}  // namespace shell
}  // namespace quillora
