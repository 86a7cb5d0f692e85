/*
 * Turns file drags over the web view into `drag-drop` events and grants access to what is dropped.
 * The handlers on one drop target share a small context of borrowed pointers, so the host and the
 * scope must outlive that target. Dragged values become local paths first; the page gets them
 * converted, while the scope takes them as they are. Scope is widened at the drop alone: a drag
 * that only passes over grants nothing.
 */
#include "platform/gtk/drops.h"

#include <string>
#include <vector>

#include "glib/gobject_ptr.h"
#include "policy/paths.h"

namespace quillora {
namespace {

std::vector<std::string> paths_of(const GValue* value) {
  std::vector<std::string> out;
  if (!value || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return out;
  auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
  if (!list) return out;
  GSList* files = gdk_file_list_get_files(list);
  for (GSList* l = files; l; l = l->next) {
    // A file with no local path gives null here and is left out, so two dragged files, one of them
    // such, yield one path.
    GCharPtr p(g_file_get_path(G_FILE(l->data)));
    if (p) out.emplace_back(p.get());
  }
  // Only the list cells are ours to free; the files stay with the GdkFileList.
  g_slist_free(files);
  return out;
}

struct DropContext {
  WebHost* host;
  FileScope* scope;
};

Json position(double x, double y) { return Json{{"x", x}, {"y", y}}; }

Json page_paths(const std::vector<std::string>& paths) {
  Json out = Json::array();
  for (const auto& p : paths) out.push_back(path_to_page(p));
  return out;
}

}  // namespace

void install_drop_target(WebHost& host, FileScope& scope) {
  GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  // Fetches the value during the drag, so that enter can name the files. Until it has arrived the
  // getter gives null, and the page sees an empty list.
  gtk_drop_target_set_preload(target, TRUE);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
  auto* ctx = new DropContext{&host, &scope};
  g_object_set_data_full(G_OBJECT(target), "quillora-drop", ctx, [](gpointer p) { delete static_cast<DropContext*>(p); });

  g_signal_connect(target, "enter", G_CALLBACK(+[](GtkDropTarget* t, double x, double y, gpointer data) -> GdkDragAction {
    auto* c = static_cast<DropContext*>(data);
    c->host->emit("drag-drop", Json{{"type", "enter"}, {"paths", page_paths(paths_of(gtk_drop_target_get_value(t)))},
                                    {"position", position(x, y)}});
    return GDK_ACTION_COPY;
  }), ctx);
  g_signal_connect(target, "motion", G_CALLBACK(+[](GtkDropTarget*, double x, double y, gpointer data) -> GdkDragAction {
    static_cast<DropContext*>(data)->host->emit("drag-drop", Json{{"type", "over"}, {"position", position(x, y)}});
    return GDK_ACTION_COPY;
  }), ctx);
  g_signal_connect(target, "leave", G_CALLBACK(+[](GtkDropTarget*, gpointer data) {
    static_cast<DropContext*>(data)->host->emit("drag-drop", Json{{"type", "leave"}});
  }), ctx);
  g_signal_connect(target, "drop", G_CALLBACK(+[](GtkDropTarget*, const GValue* value, double x, double y, gpointer data) -> gboolean {
    auto* c = static_cast<DropContext*>(data);
    auto paths = paths_of(value);
    // Grants come before the event, so the page can open the paths as soon as it hears of them.
    for (const auto& p : paths) {
      // A dropped file grants itself; a dropped folder grants everything below it.
      if (g_file_test(p.c_str(), G_FILE_TEST_IS_REGULAR)) c->scope->allow_file(p);
      else c->scope->allow_dir(p, /*recursive=*/true);
    }
    c->host->emit("drag-drop", Json{{"type", "drop"}, {"paths", page_paths(paths)}, {"position", position(x, y)}});
    return TRUE;
  }), ctx);
  gtk_widget_add_controller(GTK_WIDGET(host.view()), GTK_EVENT_CONTROLLER(target));
}

}  // namespace quillora
