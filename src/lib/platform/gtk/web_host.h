// The web view that shows the embedded page, and the bridge transport on top of it:
// the app's own scheme serves the page from memory and carries bridge requests; events
// reach the page as arguments of a dispatcher call.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <string>

#include "bridge/dispatcher.h"
#include "services/asset.h"
#include "glib/gobject_ptr.h"

namespace quillora {

// Decides what the asset scheme serves for a URL path. Called on a worker thread, since it
// touches the disk; the reply's file is streamed to the page.
using AssetServer = std::function<AssetResult(const std::string& uri_path)>;

inline constexpr const char* kAppScheme = "quillora";
inline constexpr const char* kAppOrigin = "quillora://localhost";
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' asset: data:; font-src 'self' data:";

class WebHost {
 public:
  // Registers the schemes on the app's web context. Call once, before any view exists.
  static void register_schemes(bool automation);

  // The web context of every view of the app (the window's page, the PDF export's capture):
  // its schemes, and how its page processes handle memory pressure.
  static WebKitWebContext* web_context();

  // Another view of ours (the PDF export's capture) may load the document's local images too.
  static void allow_asset_view(WebKitWebView* view);
  static void forget_asset_view(WebKitWebView* view);

  WebHost(GtkWindow* window, const Dispatcher& dispatcher, AssetServer assets, bool automation);
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  WebKitWebView* view() const { return view_; }
  GtkWindow* window() const { return window_; }

  // Pushes an event to every listener in the page. Safe from any thread; lost when the
  // page has no listener for it.
  void emit(const std::string& event, const Json& payload) { emit(event, payload, nullptr); }

  // The same, and then tells on the main thread whether a listener of the page took it
  // (false when none listens, the page is gone or its script failed).
  using Delivered = std::function<void(bool delivered)>;
  void emit(const std::string& event, const Json& payload, Delivered delivered);

  // The most recent primary-button press on the view, for starting a native window move.
  struct Press {
    GdkDevice* device = nullptr;
    int button = 0;
    double x = 0, y = 0;
    guint32 time = 0;
  };
  const Press& last_press() const { return last_press_; }

 private:
  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer);
  static void on_asset_scheme(WebKitURISchemeRequest* request, gpointer);
  void handle_ipc(WebKitURISchemeRequest* request, const std::string& name);
  bool request_is_trusted(WebKitURISchemeRequest* request) const;

  GtkWindow* window_;
  GObjectPtr<WebKitNetworkSession> session_;
  WebKitWebView* view_;
  const Dispatcher& dispatcher_;
  AssetServer assets_;
  Press last_press_;
};

// The host whose view issued a request (one window, so at most one host).
WebHost* current_host();

}  // namespace quillora
