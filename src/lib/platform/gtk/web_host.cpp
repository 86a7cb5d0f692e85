#include "platform/gtk/web_host.h"

#include <gio/gunixinputstream.h>

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <vector>

#include "glib/gobject_ptr.h"

namespace quillora {
namespace {

WebHost* g_host = nullptr;
// Views besides the window's own that the asset scheme serves (main thread only).
std::vector<WebKitWebView*> g_asset_views;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

const char* mime_for(const std::string& path) {
  static const std::pair<const char*, const char*> table[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"}, {".png", "image/png"}, {".ico", "image/x-icon"},
      {".woff2", "font/woff2"}, {".woff", "font/woff"}, {".ttf", "font/ttf"},
      {".json", "application/json"}, {".wasm", "application/wasm"}, {".txt", "text/plain; charset=utf-8"},
  };
  const std::string p = lower(path);
  for (const auto& [ext, mime] : table) {
    const std::string e(ext);
    if (p.size() >= e.size() && p.compare(p.size() - e.size(), e.size(), e) == 0) return mime;
  }
  return "application/octet-stream";
}

// Finishes a scheme request with a status, content type, extra headers and body.
void finish(WebKitURISchemeRequest* request, int status, const std::string& type, std::string body,
            bool with_csp) {
  // The stream takes the body over rather than a copy of it: the reply of a long document is
  // megabytes, and this runs on the main thread.
  const auto size = static_cast<gint64>(body.size());
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (with_csp) soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Answers an asset request: the image streamed from its open file, or the failure text.
void finish_asset(WebKitURISchemeRequest* request, AssetResult result) {
  if (result.status != 200 || result.file.get() < 0) {
    finish(request, result.status, result.content_type, std::move(result.body), false);
    return;
  }
  // WebKit reads the stream as it needs the bytes; the file is never held in memory whole.
  auto stream = adopt(g_unix_input_stream_new(result.file.release(), TRUE));
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(result.size)));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), result.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", result.content_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::string read_body(WebKitURISchemeRequest* request) {
  GInputStream* raw = webkit_uri_scheme_request_get_http_body(request);
  if (!raw) return {};
  auto stream = adopt(raw);
  std::string out;
  char buf[64 * 1024];
  for (;;) {
    gssize n = g_input_stream_read(stream.get(), buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Records presses so that a window move started by the page can name the press that began it.
void on_press(GtkGestureClick* gesture, int, double x, double y, gpointer data) {
  auto* press = static_cast<WebHost::Press*>(data);
  GdkEvent* ev = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(gesture));
  press->device = gtk_gesture_get_device(GTK_GESTURE(gesture));
  press->button = static_cast<int>(gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture)));
  press->x = x;
  press->y = y;
  press->time = ev ? gdk_event_get_time(ev) : GDK_CURRENT_TIME;
}

// The mouse's back and forward buttons (8 and 9) reach the page as plain presses of the
// first button; they are taken here and handed to the page as the window's back and forward.
void on_history_button(GtkGestureClick* gesture, int, double, double, gpointer data) {
  const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
  if (button != 8 && button != 9) return;
  gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
  static_cast<WebHost*>(data)->emit("history-navigate", Json(button == 8 ? "back" : "forward"));
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // The main frame shows the app's page and nothing else: any other address would
      // throw away the workspace and its unsaved drafts.
      auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* req = webkit_navigation_action_get_request(nav);
      const char* uri = webkit_uri_request_get_uri(req);
      const std::string prefix = std::string(kAppOrigin) + "/";
      if (uri && std::string(uri).rfind(prefix, 0) == 0) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// When the page's process ends (a crash, or killed for using too much memory) the window
// would keep showing a dead picture. The page is loaded anew instead and told why, so it can
// say so and take back its drafts. A second end soon after the first suggests a document that
// brings the page down each time: the page is then asked not to reopen the stored tabs.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // the app itself is closing
  static gint64 last_end = 0;
  const gint64 now = g_get_monotonic_time();
  const bool again = last_end != 0 && now - last_end < 60 * G_USEC_PER_SEC;
  last_end = now;
  std::string uri = std::string(kAppOrigin) + "/index.html?recovered=";
  uri += reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory" : "crash";
  if (again) uri += "&safe=1";
  // The old page's title named its document; the new page names its own once it has one.
  if (auto* window = gtk_widget_get_root(GTK_WIDGET(view)); window && GTK_IS_WINDOW(window))
    gtk_window_set_title(GTK_WINDOW(window), "Quillora");
  webkit_web_view_load_uri(view, uri.c_str());
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
  return g_host ? g_host->view() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Quillora");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

}  // namespace

WebHost* current_host() { return g_host; }

WebKitWebContext* WebHost::web_context() {
  static WebKitWebContext* context = [] {
    // WebKit's memory-pressure handler measures the page's process every poll (30 s) and, past
    // half of its memory limit, releases memory on the page's main thread: it collects garbage
    // and hands free pages back to the system, one madvise call at a time. Its default limit is
    // the machine's memory capped at 3 GB, and a long document keeps the process past that mark
    // (a generated 10 MB document takes about 4 GB in the page): each poll then held the page
    // while the document went in, and once its tab closed, handing back gigabytes kept the page
    // from answering for minutes. Here the limit is the machine's memory, so the handler steps
    // in when the machine runs short rather than when a document is long. The fractions stay
    // WebKit's own. No kill threshold: a page killed for its size would lose its drafts.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    const guint64 ram_mb = pages > 0 && page_size > 0 ? static_cast<guint64>(pages) * static_cast<guint64>(page_size) / (1024 * 1024) : 0;
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    if (ram_mb > 3 * 1024) webkit_memory_pressure_settings_set_memory_limit(pressure, static_cast<guint>(std::min<guint64>(ram_mb, G_MAXUINT)));
    auto* ctx = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    return ctx;
  }();
  return context;
}

void WebHost::allow_asset_view(WebKitWebView* view) { g_asset_views.push_back(view); }

void WebHost::forget_asset_view(WebKitWebView* view) { std::erase(g_asset_views, view); }

void WebHost::register_schemes(bool automation) {
  WebKitWebContext* ctx = web_context();
  webkit_web_context_register_uri_scheme(ctx, kAppScheme, &WebHost::on_app_scheme, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(ctx, "asset", &WebHost::on_asset_scheme, nullptr, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sm, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_secure(sm, "asset");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "asset");
  webkit_web_context_set_automation_allowed(ctx, automation ? TRUE : FALSE);
  if (automation) g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), nullptr);
}

WebHost::WebHost(GtkWindow* window, const Dispatcher& dispatcher, AssetServer assets, bool automation)
    : window_(window), dispatcher_(dispatcher), assets_(std::move(assets)) {
  WebKitSettings* settings = webkit_settings_new();
  // A test build opens its page to WebKit's remote inspector when asked, so that a benchmark
  // can record WebKit's own timeline (style, layout, painting). A release build never does: the
  // inspector can run any script in the page.
#ifdef QUILLORA_TESTING
  const bool inspectable = g_strcmp0(g_getenv("QUILLORA_INSPECTABLE"), "1") == 0;
#else
  const bool inspectable = false;
#endif
  webkit_settings_set_enable_developer_extras(settings, inspectable);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Pages are painted in software unless QUILLORA_HARDWARE_ACCELERATION=1. A reader's pages
  // are text, and the accelerated path made every frame that changed the layout of a long
  // document cost about 100 ms per megabyte on machines that render GL in software, where
  // software painting costs a few milliseconds.
  const char* accel = g_getenv("QUILLORA_HARDWARE_ACCELERATION");
  webkit_settings_set_hardware_acceleration_policy(settings, accel && g_strcmp0(accel, "1") == 0
                                                                 ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                 : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The page's settings live in its local storage, which must outlast the process also
  // when automation drives the view: an explicit persistent session in the user's folders.
  GCharPtr data_dir(g_build_filename(g_get_user_data_dir(), "quillora", nullptr));
  GCharPtr cache_dir(g_build_filename(g_get_user_cache_dir(), "quillora", nullptr));
  session_ = adopt(webkit_network_session_new(data_dir.get(), cache_dir.get()));
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, "web-context",
                                       web_context(), "network-session", session_.get(),
                                       "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_host = this;

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
  g_signal_connect(click, "pressed", G_CALLBACK(on_press), &last_press_);
  gtk_widget_add_controller(GTK_WIDGET(view_), GTK_EVENT_CONTROLLER(click));

  GtkGesture* history = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(history), 0);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(history), GTK_PHASE_CAPTURE);
  g_signal_connect(history, "pressed", G_CALLBACK(on_history_button), this);
  gtk_widget_add_controller(GTK_WIDGET(view_), GTK_EVENT_CONTROLLER(history));

  gtk_window_set_child(window_, GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, (std::string(kAppOrigin) + "/index.html").c_str());
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

bool WebHost::request_is_trusted(WebKitURISchemeRequest* request) const {
  // Only the page in our own window, showing our own origin, may use the bridge.
  if (webkit_uri_scheme_request_get_web_view(request) != view_) return false;
  const char* page = webkit_web_view_get_uri(view_);
  const std::string prefix = std::string(kAppOrigin) + "/";
  if (!page || std::string(page).rfind(prefix, 0) != 0) return false;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers) {
    const char* origin = soup_message_headers_get_one(headers, "Origin");
    if (origin && std::string(origin) != kAppOrigin) return false;
  }
  return true;
}

void WebHost::on_app_scheme(WebKitURISchemeRequest* request, gpointer) {
  WebHost* host = g_host;
  std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
  const std::string host_part = [&] {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    std::string h = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
    if (parsed) g_uri_unref(parsed);
    return h;
  }();
  if (!host || host_part != "localhost") {
    finish(request, 404, "text/plain", "Not found", false);
    return;
  }
  if (path.rfind("/ipc/", 0) == 0) {
    GCharPtr name(g_uri_unescape_string(path.c_str() + 5, nullptr));
    host->handle_ipc(request, name ? name.get() : "");
    return;
  }
  if (path == "/" || path.empty()) path = "/index.html";
  GBytes* data = g_resources_lookup_data(("/ui" + path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!data) {
    finish(request, 404, "text/plain", "Not found", false);
    return;
  }
  gsize size = 0;
  const char* bytes = static_cast<const char*>(g_bytes_get_data(data, &size));
  std::string body(bytes ? bytes : "", size);
  g_bytes_unref(data);
  finish(request, 200, mime_for(path), std::move(body), true);
}

void WebHost::on_asset_scheme(WebKitURISchemeRequest* request, gpointer) {
  WebHost* host = g_host;
  WebKitWebView* asking = webkit_uri_scheme_request_get_web_view(request);
  const bool ours = asking == (host ? host->view_ : nullptr) ||
                    std::find(g_asset_views.begin(), g_asset_views.end(), asking) != g_asset_views.end();
  if (!host || !ours || !host->assets_) {
    finish(request, 403, "text/plain", "Forbidden", false);
    return;
  }
  // Checking, opening and sniffing a file can block on a slow disk; none of it may hold the
  // window. A few workers serve images side by side.
  struct Job {
    GObjectPtr<WebKitURISchemeRequest> request;
    std::string path;
    AssetServer serve;
  };
  static GThreadPool* pool = g_thread_pool_new(
      +[](gpointer data, gpointer) {
        auto job = std::shared_ptr<Job>(static_cast<Job*>(data));
        auto result = std::make_shared<AssetResult>(job->serve(job->path));
        run_on_main([job, result]() { finish_asset(job->request.get(), std::move(*result)); });
      },
      nullptr, 2, FALSE, nullptr);
  const char* path = webkit_uri_scheme_request_get_path(request);
  g_thread_pool_push(pool, new Job{retain(request), path ? path : "", host->assets_}, nullptr);
}

void WebHost::handle_ipc(WebKitURISchemeRequest* request, const std::string& name) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string(method) != "POST") {
    finish(request, 405, "text/plain; charset=utf-8", "Bridge requests must be POST", false);
    return;
  }
  if (!request_is_trusted(request)) {
    finish(request, 403, "text/plain; charset=utf-8", "Refused: the request does not come from the app's window",
           false);
    return;
  }
  Request req;
  req.name = name;
  req.from_main_view = true;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, headers);
    const char *key = nullptr, *value = nullptr;
    while (soup_message_headers_iter_next(&it, &key, &value)) req.headers[lower(key)] = value ? value : "";
  }
  req.body = read_body(request);

  // The responder may run on any thread and may be called late; the request stays alive
  // until it is finished, and only the first answer counts.
  struct Pending {
    GObjectPtr<WebKitURISchemeRequest> request;
    std::atomic<bool> answered{false};
  };
  auto pending = std::make_shared<Pending>();
  pending->request = retain(request);
  Responder respond = [pending](Reply reply) {
    if (pending->answered.exchange(true)) return;
    run_on_main([pending, reply = std::move(reply)]() mutable {
      finish(pending->request.get(), reply.status, reply.content_type, std::move(reply.body), false);
      pending->request.reset();
    });
  };
  dispatcher_.dispatch(req, respond);
}

void WebHost::emit(const std::string& event, const Json& payload, Delivered delivered) {
  std::string json = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  run_on_main([event, json = std::move(json), delivered = std::move(delivered)]() mutable {
    WebHost* host = g_host;
    if (!host) {
      if (delivered) delivered(false);
      return;
    }
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(json.c_str()));
    auto* pending = delivered ? new Delivered(std::move(delivered)) : nullptr;
    webkit_web_view_call_async_javascript_function(
        host->view_,
        "return typeof window.__quilloraDispatch === 'function' ? window.__quilloraDispatch(event, payload) : false;",
        -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Delivered> callback(static_cast<Delivered*>(data));
          // Delivery failures (no page yet, page reloading) are dropped by design.
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
          const bool taken = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
          if (value) g_object_unref(value);
          if (callback && *callback) (*callback)(taken);
        },
        pending);
  });
}

}  // namespace quillora
