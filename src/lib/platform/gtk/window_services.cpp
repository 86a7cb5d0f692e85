/*
 * Adds handlers to the dispatcher that act on the host's GTK window and view, each answering its
 * request once, with null or an error. They hold the host by reference, so it must outlive them.
 * Moving the window also depends on a press the host recorded earlier.
 */
#include "platform/gtk/window_services.h"

#include <string>

namespace quillora {

void register_window_services(Dispatcher& d, WebHost& host) {
  d.add("window_set_title", [&host](const Request& r, Responder respond) {
    Json args = r.json_args();
    if (args.is_discarded() || !args.contains("title") || !args["title"].is_string())
      return respond(Reply::error("window_set_title needs a title"));
    gtk_window_set_title(host.window(), args["title"].get<std::string>().c_str());
    respond(Reply::null());
  });
  d.add("window_start_dragging", [&host](const Request&, Responder respond) {
    GtkNative* native = gtk_widget_get_native(GTK_WIDGET(host.view()));
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    const auto& press = host.last_press();
    if (!surface || !GDK_IS_TOPLEVEL(surface) || !press.device) return respond(Reply::error("No press to start a move from"));
    double x = press.x, y = press.y;
    graphene_point_t in{static_cast<float>(x), static_cast<float>(y)}, out{};
    // The press is in the view's coordinates, the move needs the surface's. A press at (10, 20) in
    // a view placed at (0, 40) gives out (10, 60), and a surface transform of (12, 12) makes that
    // (22, 72).
    if (gtk_widget_compute_point(GTK_WIDGET(host.view()), GTK_WIDGET(native), &in, &out)) {
      double nx = 0, ny = 0;
      gtk_native_get_surface_transform(native, &nx, &ny);
      x = out.x + nx;
      y = out.y + ny;
    }
    gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), press.device, press.button, x, y, press.time);
    respond(Reply::null());
  });
  d.add("window_toggle_maximize", [&host](const Request&, Responder respond) {
    if (gtk_window_is_maximized(host.window())) gtk_window_unmaximize(host.window());
    else gtk_window_maximize(host.window());
    respond(Reply::null());
  });
}

}  // namespace quillora
