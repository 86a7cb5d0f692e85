// WebKitGTK's own print-to-PDF of an HTML file, for comparison with the app's PDF export:
//   webkit-print IN.html OUT.pdf
// Prints "load_ms print_ms" on standard output: the time to load and lay out the page, and the
// time of the print operation (A4, 15 mm margins) until the file is written.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <string>

namespace {
GMainLoop* loop;
gint64 started, loaded;
int status = 1;
std::string out_uri;

void print_now(WebKitWebView* view) {
  WebKitPrintOperation* op = webkit_print_operation_new(view);
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Print to File");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, out_uri.c_str());
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_paper_size(setup, a4);
  for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin, gtk_page_setup_set_left_margin,
                   gtk_page_setup_set_right_margin})
    set(setup, 15, GTK_UNIT_MM);
  webkit_print_operation_set_print_settings(op, settings);
  webkit_print_operation_set_page_setup(op, setup);
  g_signal_connect(op, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* e, gpointer) {
    std::fprintf(stderr, "print failed: %s\n", e ? e->message : "?");
    g_main_loop_quit(loop);
  }), nullptr);
  g_signal_connect(op, "finished", G_CALLBACK(+[](WebKitPrintOperation*, gpointer) {
    const gint64 done = g_get_monotonic_time();
    std::printf("%.1f %.1f\n", (loaded - started) / 1000.0, (done - loaded) / 1000.0);
    status = 0;
    g_main_loop_quit(loop);
  }), nullptr);
  webkit_print_operation_print(op);
  g_object_unref(settings);
  g_object_unref(setup);
  gtk_paper_size_free(a4);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: webkit-print IN.html OUT.pdf\n");
    return 2;
  }
  gtk_init();
  loop = g_main_loop_new(nullptr, FALSE);
  GFile* in = g_file_new_for_commandline_arg(argv[1]);
  GFile* out = g_file_new_for_commandline_arg(argv[2]);
  char* in_uri = g_file_get_uri(in);
  char* uri = g_file_get_uri(out);
  out_uri = uri;
  // A window gives the view a size and a toplevel to print from; it is never shown.
  GtkWidget* window = gtk_window_new();
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 1000);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer) {
    if (e != WEBKIT_LOAD_FINISHED) return;
    loaded = g_get_monotonic_time();
    print_now(v);
  }), nullptr);
  started = g_get_monotonic_time();
  webkit_web_view_load_uri(view, in_uri);
  g_main_loop_run(loop);
  g_free(in_uri);
  g_free(uri);
  g_object_unref(in);
  g_object_unref(out);
  return status;
}
