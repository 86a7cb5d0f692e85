#include "app.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bridge/dispatcher.h"
#include "commands.h"
#include "intake/pending_files.h"
#include "cli.h"
#include "platform/gtk/desktop.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/lifecycle.h"
#include "platform/gtk/menu.h"
#include "platform/gtk/native_services.h"
#include "platform/gtk/web_host.h"
#include "policy/scope.h"
#include "quillora/version.h"
#include "services/drafts.h"
#include "services/asset.h"
#include "services/fs_service.h"
#include "services/search.h"
#include "convert.h"
#include "services/watch.h"

extern "C" GResource* quillora_ui_get_resource(void);

namespace quillora {
namespace {

// Everything the application needs before its loop runs: the embedded page, the access
// policy, and the bridge's handlers.
struct AppContext {
  bool automation = false;
  GtkApplication* app = nullptr;
  std::unique_ptr<FileScope> scope;
  Dispatcher dispatcher;
  std::unique_ptr<WebHost> host;
  std::unique_ptr<WindowLifecycle> lifecycle;
  std::shared_ptr<WatchRegistry> watches;  // keeps the page's watches alive
  GtkWindow* window = nullptr;  // the window `main`
  std::string error;
};

void fatal(const std::string& message) {
  std::fprintf(stderr, "Quillora: %s\n", message.c_str());
  std::exit(1);
}

// Assembles the context on a thread with an 8 MiB stack and waits for it.
bool assemble_context(AppContext& ctx) {
  struct Job {
    AppContext* ctx;
    bool ok = false;
  } job{&ctx};
  auto body = [](void* data) -> void* {
    auto* j = static_cast<Job*>(data);
    g_resources_register(quillora_ui_get_resource());
    if (!g_resources_get_info("/ui/index.html", G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr)) {
      j->ctx->error = "the embedded page is missing index.html";
      return nullptr;
    }
    j->ctx->scope = std::make_unique<FileScope>(FileScope::user_start_folders());
    j->ok = true;
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, body, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("could not create the start-up thread");
  pthread_join(thread, nullptr);
  return job.ok;
}

void emit_open_files(AppContext& ctx, const std::vector<std::string>& paths) {
  if (paths.empty() || !ctx.host) return;
  ctx.host->emit("open-files", Json(paths));
}

void setup_step(GtkApplication* app, AppContext& ctx) {
  MenuHandlers handlers;
  handlers.on_custom = [&ctx](const std::string& id) {
    // handle_menu_event: forward the id to the page (once it listens); nothing else is
    // done natively.
    if (ctx.window && ctx.lifecycle) ctx.lifecycle->emit_when_ready("menu-event", Json(id));
  };
  handlers.quit = [&ctx]() {
    if (ctx.lifecycle) ctx.lifecycle->request_quit();
    else g_application_quit(G_APPLICATION(ctx.app));
  };
  handlers.window = [&ctx]() { return ctx.window; };
  handlers.editing = [&ctx](const char* command) {
    if (ctx.host) webkit_web_view_execute_editing_command(ctx.host->view(), command);
  };
  GError* err = nullptr;
  GMenuModel* menu = create_menu(app, std::move(handlers), &err);
  if (!menu) {
    GErrorPtr e(err);
    fatal(std::string("failed to create menu: ") + (e ? e->message : "unknown error"));
  }
  gtk_application_set_menubar(app, menu);
  g_object_unref(menu);
  if (!gtk_application_get_menubar(app)) fatal("failed to set menu: the menu bar was not installed");
}

void create_window(GtkApplication* app, AppContext& ctx) {
  GtkWidget* window = gtk_application_window_new(app);
  ctx.window = GTK_WINDOW(window);
  gtk_window_set_title(ctx.window, "Quillora");
  gtk_window_set_default_size(ctx.window, 1200, 800);
  gtk_widget_set_size_request(window, 800, 600);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), TRUE);

  FileScope& scope = *ctx.scope;
  ctx.host = std::make_unique<WebHost>(
      ctx.window, ctx.dispatcher,
      [&scope](const std::string& uri_path) { return serve_asset(uri_path, scope); },
      ctx.automation);
  EventSink emit = [&ctx](const std::string& event, const Json& payload) {
    if (ctx.host) ctx.host->emit(event, payload);
  };
  register_commands(ctx.dispatcher);
  ctx.watches = register_fs_services(ctx.dispatcher, scope, emit);
  register_draft_services(ctx.dispatcher, default_drafts_folder());
  register_search_service(ctx.dispatcher, scope, [](std::string_view bytes, std::string_view kind) {
    ConvertOutcome out = converter::convert_request(bytes, true, kind);
    return out.ok ? std::optional<std::string>(std::move(out.text)) : std::nullopt;
  });
  register_window_services(ctx.dispatcher, *ctx.host, scope);
  install_drop_target(*ctx.host, scope);
  ctx.lifecycle = std::make_unique<WindowLifecycle>(app, ctx.window, *ctx.host);
  ctx.lifecycle->register_commands(ctx.dispatcher);
  // A page that loads anew has lost its listeners; its old watches must stop too.
  g_signal_connect(ctx.host->view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* c = static_cast<AppContext*>(data);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    if (c->watches) c->watches->clear();
    if (c->lifecycle) c->lifecycle->page_reloading();
  }), &ctx);
#ifdef QUILLORA_TESTING
  register_test_commands(ctx.dispatcher, emit);
#endif
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
    auto* c = static_cast<AppContext*>(data);
    c->window = nullptr;
  }), &ctx);

  setup_step(app, ctx);
  install_shortcuts(ctx.window);
  // The window appears once its page is ready for input (WindowLifecycle).
}

std::vector<std::string> arguments_of(GApplicationCommandLine* cmdline) {
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cmdline, &argc);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--automation") continue;
    args.emplace_back(argv[i]);
  }
  g_strfreev(argv);
  return args;
}

// Keeps the handed-over paths the page can open; each other one is named on the launching
// command line's standard error and, once the page listens, in a notice in the window.
std::vector<std::string> openable(AppContext& ctx, GApplicationCommandLine* cmdline, const std::vector<std::string>& paths,
                                  std::vector<std::string>& refusals) {
  std::vector<std::string> kept;
  for (const auto& path : paths) {
    if (auto refusal = handed_file_refusal(path, *ctx.scope)) {
      g_application_command_line_printerr(cmdline, "%s\n", refusal->c_str());
      refusals.push_back(std::move(*refusal));
    } else {
      kept.push_back(path);
    }
  }
  return kept;
}

void show_refusals(AppContext& ctx, const std::vector<std::string>& refusals) {
  if (!ctx.lifecycle) return;
  for (const auto& text : refusals) ctx.lifecycle->emit_when_ready("notice", Json{{"text", text}, {"kind", "error"}});
}

int on_command_line(GApplication* gapp, GApplicationCommandLine* cmdline, gpointer data) {
  auto& ctx = *static_cast<AppContext*>(data);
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
    auto paths = openable(ctx, cmdline, file_uris_to_paths(uris), refusals);
    if (!paths.empty()) PendingFiles::instance().append(paths);
    if (!ctx.window) create_window(app, ctx);
    else emit_open_files(ctx, paths);
    show_refusals(ctx, refusals);
    return 0;
  }

  // A second launch: bring the window forward, then hand over the files it names.
  if (ctx.window && ctx.lifecycle) ctx.lifecycle->present();
  std::vector<std::string> refusals;
  auto paths = openable(ctx, cmdline, second_launch_files(args, cwd ? cwd : ""), refusals);
  if (!paths.empty()) {
    PendingFiles::instance().append(paths);
    if (ctx.window) emit_open_files(ctx, paths);
  }
  show_refusals(ctx, refusals);
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  if (!open_desktop_session()) return kExitNoDisplay;
  AppContext ctx;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--automation") ctx.automation = true;

  if (!assemble_context(ctx)) {
    std::fprintf(stderr, "Quillora: could not assemble the application: %s\n", ctx.error.c_str());
    return 1;
  }

  auto app = adopt(gtk_application_new(kAppId, G_APPLICATION_HANDLES_COMMAND_LINE));
  if (!app) fatal("the application could not be built");
  ctx.app = app.get();
  g_set_application_name("Quillora");
  WebHost::register_schemes(ctx.automation);
  g_signal_connect(app.get(), "command-line", G_CALLBACK(on_command_line), &ctx);
  const int status = g_application_run(G_APPLICATION(app.get()), argc, argv);
  ctx.lifecycle.reset();
  ctx.host.reset();
  return status;
}

}  // namespace quillora
