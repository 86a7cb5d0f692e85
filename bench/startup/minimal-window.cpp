// The anchor for start-up, memory, idle CPU and document opening: a bare GTK window holding
// one WebKitGTK view that loads one local page, with the app's default painting policy
// (software unless QUILLORA_HARDWARE_ACCELERATION=1), and nothing else.
//   minimal-window [--show-when-loaded] PAGE.html
// --show-when-loaded maps the window only once the page has loaded, as the app shows its
// window once its page is ready; otherwise the window shows at once. Prints
// "load_ms painted_ms" on standard output: from the load's start to its end, and to the first
// frame painted after it. Then stays open until it is ended (SIGTERM), so that its memory and
// CPU can be read.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstring>

namespace {
gint64 started, loaded;
bool show_when_loaded = false;
GtkWidget* window;

void painted(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
    g_object_unref(value);
  } else {
    std::fprintf(stderr, "minimal-window: %s\n", error ? error->message : "script failed");
    g_clear_error(&error);
  }
  std::printf("%.1f %.1f\n", (loaded - started) / 1000.0, (g_get_monotonic_time() - started) / 1000.0);
  std::fflush(stdout);
}

void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  loaded = g_get_monotonic_time();
  if (show_when_loaded) gtk_window_present(GTK_WINDOW(window));
  // The frame after the next one has certainly painted what the load laid out.
  static const char kTwoFrames[] =
      "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r))));";
  webkit_web_view_call_async_javascript_function(view, kTwoFrames, -1, nullptr, nullptr, nullptr, nullptr, painted,
                                                 nullptr);
}
}  // namespace

int main(int argc, char** argv) {
  const char* page = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--show-when-loaded") == 0) show_when_loaded = true;
    else page = argv[i];
  }
  if (!page) {
    std::fprintf(stderr, "usage: minimal-window [--show-when-loaded] PAGE.html\n");
    return 2;
  }
  g_set_prgname("minimal-window");
  gtk_init();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "Minimal window");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  const char* accel = g_getenv("QUILLORA_HARDWARE_ACCELERATION");
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   accel && std::strcmp(accel, "1") == 0
                                                       ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                       : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), nullptr);
  g_signal_connect_swapped(window, "close-request", G_CALLBACK(g_main_loop_quit), loop);
  if (!show_when_loaded) gtk_window_present(GTK_WINDOW(window));
  GFile* file = g_file_new_for_commandline_arg(page);
  char* uri = g_file_get_uri(file);
  started = g_get_monotonic_time();
  webkit_web_view_load_uri(view, uri);
  g_main_loop_run(loop);
  g_free(uri);
  g_object_unref(file);
  g_main_loop_unref(loop);
  return 0;
}
