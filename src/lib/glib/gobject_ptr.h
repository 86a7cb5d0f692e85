// Owning handles for GLib objects and memory, so that every reference is released exactly
// once on every path. GLib and GIO only: the toolkit-free core and the platform code both
// use them.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace quillora {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes ownership of a new reference (the result of a *_new() call).
template <typename T>
GObjectPtr<T> adopt(T* p) {
  return GObjectPtr<T>(p);
}
// Adds a reference to an object owned elsewhere.
template <typename T>
GObjectPtr<T> retain(T* p) {
  return GObjectPtr<T>(p ? static_cast<T*>(g_object_ref(p)) : nullptr);
}

struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesDeleter {
  void operator()(GBytes* b) const {
    if (b) g_bytes_unref(b);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

struct GStrvDeleter {
  void operator()(gchar** v) const { g_strfreev(v); }
};
using GStrvPtr = std::unique_ptr<gchar*, GStrvDeleter>;

struct GOptionContextDeleter {
  void operator()(GOptionContext* c) const {
    if (c) g_option_context_free(c);
  }
};
using GOptionContextPtr = std::unique_ptr<GOptionContext, GOptionContextDeleter>;

struct GMainContextDeleter {
  void operator()(GMainContext* c) const {
    if (c) g_main_context_unref(c);
  }
};
using GMainContextPtr = std::unique_ptr<GMainContext, GMainContextDeleter>;

// A source attached to a context: releasing it also detaches it, so its callback can no
// longer run once the owner is gone.
struct GSourceDeleter {
  void operator()(GSource* s) const {
    if (!s) return;
    g_source_destroy(s);
    g_source_unref(s);
  }
};
using GSourcePtr = std::unique_ptr<GSource, GSourceDeleter>;

// Runs a callable once on the main context, from any thread.
template <typename F>
void run_on_main(F&& fn) {
  auto* heap = new std::decay_t<F>(std::forward<F>(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::decay_t<F>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::decay_t<F>*>(data); });
}

}  // namespace quillora
