/*
 * Lets the page open a web address, open a file in its default application or show a file in the
 * file manager. Each handler reads one string from the request, checks it against the URL policy
 * or the file scope, and only then hands a URI to the desktop. Launches finish asynchronously, so
 * the responder travels with them and is answered from the completion callback.
 */
#include "platform/gtk/opener.h"

#include <gio/gio.h>

#include <memory>
#include <string>

#include "glib/gobject_ptr.h"
#include "policy/paths.h"

namespace quillora {
namespace {

// Gives an empty string for anything but a string under `key`, including arguments that failed to
// parse, so the handlers need a single emptiness check.
std::string string_of(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return {};
  return args[key].get<std::string>();
}

void open_uri_async(const std::string& uri, Responder respond) {
  // Heap-allocated because the launch outlives this call; the completion callback owns it from
  // then on and answers exactly once.
  auto* holder = new Responder(std::move(respond));
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Responder> r(static_cast<Responder*>(data));
        GError* err = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &err)) {
          (*r)(Reply::null());
        } else {
          GErrorPtr e(err);
          (*r)(Reply::error(std::string("Could not open: ") + (e ? e->message : "unknown error")));
        }
      },
      holder);
}

void reveal(const std::string& path, Responder respond) {
  // Tries the file manager over the session bus first, blocking for at most 3000 ms on the call,
  // then falls back to the parent folder.
  auto file = adopt(g_file_new_for_path(path.c_str()));
  GCharPtr uri(g_file_get_uri(file.get()));
  GError* err = nullptr;
  auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err));
  GErrorPtr bus_err(err);
  if (bus) {
    const char* uris[] = {uri.get(), nullptr};
    // Only an already running file manager is asked, since auto-start is off. Any failure gives a
    // null reply and leads to the fallback.
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, nullptr);
    if (reply) {
      g_variant_unref(reply);
      return respond(Reply::null());
    }
  }
  // No file manager answers on the bus: open the containing folder instead.
  GCharPtr dir(g_path_get_dirname(path.c_str()));
  auto folder = adopt(g_file_new_for_path(dir.get()));
  GCharPtr folder_uri(g_file_get_uri(folder.get()));
  open_uri_async(folder_uri.get(), std::move(respond));
}

}  // namespace

// The scope is captured by reference and must outlive the dispatcher's handlers.
void register_opener_services(Dispatcher& d, FileScope& scope) {
  d.add("opener_open_url", [](const Request& r, Responder respond) {
    const std::string url = string_of(r.json_args(), "url");
    if (url.empty()) return respond(Reply::error("opener_open_url needs a url"));
    if (!url_allowed(url)) return respond(Reply::error("Not allowed to open this address: " + url));
    open_uri_async(url, std::move(respond));
  });
  // A file the reader chose to hand on (a link to a kind of file the window does not show):
  // only a regular file inside the scope, and only through its default application.
  d.add("opener_open_path", [&scope](const Request& r, Responder respond) {
    const std::string path = path_from_page(string_of(r.json_args(), "path"));
    // Relative paths are refused because they would depend on the process's working directory.
    if (path.empty() || !g_path_is_absolute(path.c_str())) return respond(Reply::error("opener_open_path needs an absolute path"));
    if (!scope.allows(path)) return respond(Reply::error(FileScope::refusal(path)));
    if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return respond(Reply::error("Not a file: " + path_to_page(path)));
    auto file = adopt(g_file_new_for_path(path.c_str()));
    GCharPtr uri(g_file_get_uri(file.get()));
    open_uri_async(uri.get(), std::move(respond));
  });
  d.add("opener_reveal", [&scope](const Request& r, Responder respond) {
    const std::string path = path_from_page(string_of(r.json_args(), "path"));
    if (path.empty() || !g_path_is_absolute(path.c_str())) return respond(Reply::error("opener_reveal needs an absolute path"));
    // Unlike opener_open_path, there is no regular-file test, so a folder inside the scope can be
    // revealed too.
    if (!scope.allows(path)) return respond(Reply::error(FileScope::refusal(path)));
    reveal(path, std::move(respond));
  });
}

}  // namespace quillora
