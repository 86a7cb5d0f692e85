#include "platform/gtk/lifecycle.h"

namespace quillora {

WindowLifecycle::WindowLifecycle(GtkApplication* app, GtkWindow* window, WebHost& host)
    : app_(app), window_(window), host_(host) {
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
    static_cast<WindowLifecycle*>(data)->window_ = nullptr;
  }), this);
  // Closing the window is quitting: the page is asked about unsaved documents first.
  g_signal_connect(window_, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
    auto* self = static_cast<WindowLifecycle*>(data);
    if (self->quitting_) return FALSE;
    self->request_quit();
    return TRUE;
  }), this);
  watch_quit_key();
  // A page ended to be renewed (see renew_page) is loaded afresh in a new process.
  g_signal_connect(host_.view(), "web-process-terminated", G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* self = static_cast<WindowLifecycle*>(data);
    if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API || !self->renewing_ || self->quitting_) return;
    self->renewing_ = false;
    webkit_web_view_load_uri(view, (std::string(kAppOrigin) + "/index.html?renewed=1").c_str());
  }), this);
  show_anyway_ = g_timeout_add(kShowAnywayMs, +[](gpointer data) -> gboolean {
    auto* self = static_cast<WindowLifecycle*>(data);
    self->show_anyway_ = 0;
    self->show();
    return G_SOURCE_REMOVE;
  }, this);
}

WindowLifecycle::~WindowLifecycle() {
  if (show_anyway_) g_source_remove(show_anyway_);
  if (stuck_check_) g_source_remove(stuck_check_);
  if (renew_source_) g_source_remove(renew_source_);
  // A ping still under way must not reach this object once it is gone.
  if (ping_) g_cancellable_cancel(ping_.get());
  // The view lives as long as the window that holds it.
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(host_.view(), this);
  }
}

void WindowLifecycle::register_commands(Dispatcher& d) {
  d.add("window_ready", [this](const Request& r, Responder respond) {
    const Json args = r.json_args();
    std::string background;
    if (args.is_object() && args.contains("background") && args["background"].is_string())
      background = args["background"].get<std::string>();
    page_ready(background);
    respond(Reply::null());
  });
  d.add("window_finish_quit", [this](const Request& r, Responder respond) {
    const Json args = r.json_args();
    if (!args.is_object() || !args.contains("quit") || !args["quit"].is_boolean())
      return respond(Reply::error("window_finish_quit needs quit: true or false"));
    respond(Reply::null());
    if (args["quit"].get<bool>()) quit_now();
  });
  d.add("window_renew_page", [this](const Request& r, Responder respond) {
    const Json args = r.json_args();
    if (!args.is_object() || !args.contains("handOver") || !args["handOver"].is_string())
      return respond(Reply::error("window_renew_page needs handOver: a string"));
    std::string hand_over = args["handOver"].get<std::string>();
    if (hand_over.size() > kMaxHandOverBytes) return respond(Reply::error("window_renew_page: the hand-over is too large"));
    if (quitting_) return respond(Reply::error("window_renew_page: the window is closing"));
    respond(Reply::null());
    renew_page(std::move(hand_over));
  });
  d.add("window_take_hand_over", [this](const Request&, Responder respond) {
    if (!hand_over_) return respond(Reply::null());
    Json taken(std::move(*hand_over_));
    hand_over_.reset();
    respond(Reply::json(taken));
  });
}

void WindowLifecycle::renew_page(std::string hand_over) {
  hand_over_ = std::move(hand_over);
  if (renew_source_) return;  // already under way: the latest hand-over counts
  // Out of the request's own dispatch: the view is not told to end its page from within the
  // handling of that page's message.
  renew_source_ = g_idle_add(+[](gpointer data) -> gboolean {
    auto* self = static_cast<WindowLifecycle*>(data);
    self->renew_source_ = 0;
    if (self->quitting_) return G_SOURCE_REMOVE;
    self->ready_ = false;
    self->renewing_ = true;
    // The new page loads once the old process has ended (see the constructor).
    webkit_web_view_terminate_web_process(self->host_.view());
    return G_SOURCE_REMOVE;
  }, this);
}

void WindowLifecycle::emit_when_ready(const std::string& event, const Json& payload) {
  if (!ready_) {
    queued_.emplace_back(event, payload);
    return;
  }
  host_.emit(event, payload);
}

void WindowLifecycle::present() {
  if (!shown_ || !window_) return;  // shown with its page, which brings it forward then
  gtk_window_unminimize(window_);
  gtk_window_present(window_);
}

void WindowLifecycle::request_quit() {
  if (quitting_) return;
  // Before the page is ready it holds no document at all.
  if (!ready_) return quit_now();
  // A page that does not take the request (gone, or failed) cannot keep anything unsaved
  // either; one that takes it answers with window_finish_quit, or not at all when the user
  // chose to stay.
  host_.emit("quit-requested", Json::object(), [this](bool delivered) {
    if (!delivered) quit_now();
  });
  watch_for_stuck_page();
}

void WindowLifecycle::watch_for_stuck_page() {
  if (stuck_check_) return;  // a check is already under way
  page_answered_ = false;
  if (ping_) g_cancellable_cancel(ping_.get());
  ping_ = adopt(g_cancellable_new());
  webkit_web_view_evaluate_javascript(
      host_.view(), "true", -1, nullptr, nullptr, ping_.get(),
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value) g_object_unref(value);
        GErrorPtr failed(error);
        if (failed && g_error_matches(failed.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        // Any answer, even a script error, shows that the page still runs.
        static_cast<WindowLifecycle*>(data)->page_answered_ = true;
      },
      this);
  stuck_check_ = g_timeout_add(kStuckPageMs, +[](gpointer data) -> gboolean {
    auto* self = static_cast<WindowLifecycle*>(data);
    self->stuck_check_ = 0;
    if (self->page_answered_ || self->quitting_) return G_SOURCE_REMOVE;
    g_warning("the page did not answer the request to quit within %u ms; quitting without it", kStuckPageMs);
    // Drafts are journaled as they are typed, so nothing the page could still save is lost
    // by ending it; left alone, its process would go on running after the window is gone.
    self->end_now();
    return G_SOURCE_REMOVE;
  }, this);
}

void WindowLifecycle::watch_quit_key() {
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) -> gboolean {
    auto* self = static_cast<WindowLifecycle*>(data);
    const bool quit_key = (state & gtk_accelerator_get_default_mod_mask()) == GDK_CONTROL_MASK &&
                          gdk_keyval_to_lower(keyval) == GDK_KEY_q;
    // A page that answers the ping keeps the key in its hands: it hands the key back as usual
    // and the quit request then asks about unsaved documents.
    if (quit_key && self->ready_ && !self->quitting_) self->watch_for_stuck_page();
    return FALSE;  // the page still gets the key, in order
  }), this);
  gtk_widget_add_controller(GTK_WIDGET(window_), keys);
}

void WindowLifecycle::end_now() {
  if (quitting_) return;
  webkit_web_view_terminate_web_process(host_.view());
  quit_now();
}

void WindowLifecycle::page_reloading() { ready_ = false; }

void WindowLifecycle::page_ready(const std::string& background) {
  // The view's own background is what shows before the page's first paint: the page's
  // colour, so that the window never flashes another.
  GdkRGBA rgba;
  if (!background.empty() && gdk_rgba_parse(&rgba, background.c_str()))
    webkit_web_view_set_background_color(host_.view(), &rgba);
  ready_ = true;
  for (auto& [event, payload] : std::exchange(queued_, {})) host_.emit(event, payload);
  show();
}

void WindowLifecycle::show() {
  if (show_anyway_) {
    g_source_remove(show_anyway_);
    show_anyway_ = 0;
  }
  if (shown_ || !window_) return;
  shown_ = true;
  gtk_window_present(window_);
}

void WindowLifecycle::quit_now() {
  quitting_ = true;
  g_application_quit(G_APPLICATION(app_));
}

}  // namespace quillora
