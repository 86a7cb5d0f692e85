/*
 * Registers the window's page-callable services on the dispatcher and reports file drags to the
 * page as events. A handler reads the request's JSON, checks it, acts through GTK or GIO and
 * answers through its Responder, either at once or from a later GTK or GIO callback. File dialogs
 * and drops add what the user picked to the shared FileScope before the page gets the path; the
 * opener handlers for paths then consult that same scope. The latest save choice is kept in a
 * global until it is taken once. The dispatcher's handlers and the drop target refer to the host
 * and scope by address, so both must outlive them.
 */
#include "platform/gtk/native_services.h"

#include <gio/gio.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "policy/paths.h"

namespace quillora {
namespace {

// A missing key, a value of another type and arguments that are no object at all give an empty
// string. Callers can therefore pass json_args() straight in and test only for empty, without a
// separate check for a failed parse.
std::string string_of(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return {};
  return args[key].get<std::string>();
}

// --- dialogs ---------------------------------------------------------------------------

// Test seam: with QUILLORA_DIALOG_ANSWERS naming a file, no dialog is shown; the n-th
// dialog of the process answers with the n-th line of that file (read afresh each time).
// A file dialog takes an absolute path as the choice, anything else as a cancel; a question
// takes the id of one of its buttons, anything else as its cancel answer.
std::atomic<int> g_dialog_count{0};

// The file the latest save dialog gave, until it is taken (main thread only).
std::string g_latest_save_choice;

// The result tells whether the seam is active, not whether a line was found: past the end of the
// file, or with an unreadable one, it returns true with an empty answer, which callers treat as a
// cancel.
bool seam_line(std::string& answer) {
  const char* file = g_getenv("QUILLORA_DIALOG_ANSWERS");
  if (!file || !*file) return false;
  // The counter is shared by file dialogs and questions and moves only while the seam is active.
  // It starts at 0, so the second dialog gets n = 1 and reads the second line of the file,
  // whichever kind of dialog came first.
  const int n = g_dialog_count.fetch_add(1);
  answer.clear();
  std::ifstream in(file);
  std::string line;
  for (int i = 0; std::getline(in, line); ++i) {
    if (i == n) {
      // getline strips only the newline, so a file with CRLF endings would leave a carriage return
      // that spoils the comparison with a button id or becomes part of a path.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      answer = line;
      break;
    }
  }
  return true;
}

// Narrows a seam line to a file choice: a relative path or a plain word becomes empty, which
// run_dialog answers as a cancel.
bool seam_answer(std::string& answer) {
  if (!seam_line(answer)) return false;
  if (!g_path_is_absolute(answer.c_str())) answer.clear();
  return true;
}

// A save dialog may ask for a suffix: a chosen name without any of `suffixes` (compared
// without regard to case) gets the first one appended, before the scope grows, so the file
// that is granted is the file that will be written.
std::string with_suffix(const std::string& path, const Json& suffixes) {
  // Without a usable first suffix there is nothing to append, so the path stays as chosen. Open
  // dialogs pass an empty array and so are never changed here.
  if (!suffixes.is_array() || suffixes.empty() || !suffixes[0].is_string()) return path;
  GCharPtr lower(g_ascii_strdown(path.c_str(), -1));
  for (const auto& s : suffixes) {
    if (!s.is_string()) continue;
    // Suffixes arrive without their dot. With ["md", "markdown"], "Notes.MD" is lowered to
    // "notes.md", matches ".md" and is returned in its original case, while "notes.txt" matches
    // neither and becomes "notes.txt.md". Only ASCII letters are folded.
    GCharPtr want(g_ascii_strdown(("." + s.get<std::string>()).c_str(), -1));
    if (g_str_has_suffix(lower.get(), want.get())) return path;
  }
  return path + "." + suffixes[0].get<std::string>();
}

void add_filters(GtkFileChooser* chooser, const Json& filters) {
  if (!filters.is_array()) return;
  for (const auto& f : filters) {
    if (!f.is_object()) continue;
    // The chooser takes its own reference in gtk_file_chooser_add_filter, so the one created here
    // is dropped after each round. Entries that are not objects, and extensions that are not
    // strings, are skipped rather than failing the dialog.
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.value("name", std::string("Files")).c_str());
    if (f.contains("extensions") && f["extensions"].is_array())
      for (const auto& ext : f["extensions"])
        if (ext.is_string()) gtk_file_filter_add_suffix(filter, ext.get<std::string>().c_str());
    gtk_file_chooser_add_filter(chooser, filter);
    g_object_unref(filter);
  }
}

// State carried from run_dialog to the response callback, since the call returns while the dialog
// is still open. It holds the creation reference to the dialog, which nothing else keeps alive,
// and is deleted by on_dialog_response.
struct DialogRequest {
  GtkFileChooserNative* dialog;
  Responder respond;
  FileScope* scope;
  bool directory;
  bool save;
  Json suffixes;
};

// Runs once per dialog, as it ends by destroying the dialog and its request. The reply starts as
// null, so a cancel and a chosen file without a local path both reach the page as null.
void on_dialog_response(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* req = static_cast<DialogRequest*>(data);
  Reply reply = Reply::null();
  if (response == GTK_RESPONSE_ACCEPT) {
    auto file = adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
    GCharPtr path(file ? g_file_get_path(file.get()) : nullptr);
    if (path) {
      // The suffix is settled first because the scope entry, the remembered save choice and the
      // path sent to the page must all name the same file.
      const std::string chosen = req->save ? with_suffix(path.get(), req->suffixes) : std::string(path.get());
      // The choice grows the scope before the page hears of it.
      if (req->directory) req->scope->allow_dir(chosen, /*recursive=*/false);
      else req->scope->allow_file(chosen);
      // Stored in its native form, before path_to_page, because the code that takes it compares it
      // with a path already converted back by path_from_page.
      if (req->save) g_latest_save_choice = chosen;
      reply = Reply::json(path_to_page(chosen));
    }
  }
  req->respond(std::move(reply));
  // Destroying a native dialog hides it but does not release the caller's reference, hence the
  // separate unref. Both come before the delete because the dialog pointer is read from the
  // request.
  gtk_native_dialog_destroy(dialog);
  g_object_unref(req->dialog);
  delete req;
}

// Shared by dialog_open and dialog_save. It either answers at once from the seam or shows a native
// dialog and leaves the answer to on_dialog_response; both ways grow the scope before they
// respond. The directory option counts only when opening, and suffixes only when saving.
void run_dialog(WebHost& host, FileScope& scope, const Json& args, bool save, Responder respond) {
  const bool directory = !save && args.value("directory", false);
  const Json suffixes = save ? args.value("suffixes", Json::array()) : Json::array();
  // Cleared before the dialog is shown, so that a cancel leaves no earlier choice behind for
  // take_latest_save_choice to hand out.
  if (save) g_latest_save_choice.clear();
  std::string seam;
  if (seam_answer(seam)) {
    if (seam.empty()) return respond(Reply::null());
    // From here the steps mirror on_dialog_response: suffix, scope, remembered choice, reply. A
    // change to one path needs the same change in the other, or runs with scripted answers stop
    // matching real dialogs.
    seam = with_suffix(seam, suffixes);
    if (directory) scope.allow_dir(seam, false);
    else scope.allow_file(seam);
    if (save) g_latest_save_choice = seam;
    return respond(Reply::json(path_to_page(seam)));
  }
  GtkFileChooserAction action =
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      save ? "Save" : (directory ? "Open Folder" : "Open File"), host.window(), action, save ? "_Save" : "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  add_filters(GTK_FILE_CHOOSER(dialog), args.value("filters", Json::array()));
  if (save) {
    const std::string name = args.value("defaultPath", std::string());
    if (!name.empty()) {
      // An absolute default is split, since the chooser takes the folder and the name separately:
      // "/home/u/a.pdf" opens "/home/u" with "a.pdf" filled in. Any other value goes in as the
      // name alone, and the starting folder is left to the chooser.
      if (g_path_is_absolute(name.c_str())) {
        GCharPtr dir(g_path_get_dirname(name.c_str()));
        GCharPtr base(g_path_get_basename(name.c_str()));
        auto folder = adopt(g_file_new_for_path(dir.get()));
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.get(), nullptr);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), base.get());
      } else {
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name.c_str());
      }
    }
  }
  // The responder moves into the request, so nothing after this line may use it. The scope is kept
  // by address and must still exist when the user answers.
  auto* req = new DialogRequest{dialog, std::move(respond), &scope, directory, save, suffixes};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), req);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// --- questions -------------------------------------------------------------------------

// A question with a few answers, in the desktop's own message-dialog style: a heading, an
// optional body, and buttons from left to right. Escape, the window's close button and a
// missing window all give the cancel answer.
struct Question {
  std::string heading;
  std::string body;
  struct Button {
    std::string id;
    std::string label;
    std::string style;  // "suggested", "destructive" or ""
  };
  std::vector<Button> buttons;
  std::string cancel;
  std::string default_id;
};

// Validates everything before any widget is built: nullopt comes with `error` set to the text for
// the page. Body, default and style are optional and become empty when absent or not strings;
// heading, cancel, and each button's id and label are required.
std::optional<Question> question_of(const Json& args, std::string& error) {
  Question q;
  if (!args.is_object() || !args.contains("heading") || !args["heading"].is_string()) {
    error = "dialog_ask needs a heading";
    return std::nullopt;
  }
  q.heading = args["heading"].get<std::string>();
  q.body = string_of(args, "body");
  q.cancel = string_of(args, "cancel");
  q.default_id = string_of(args, "default");
  if (!args.contains("buttons") || !args["buttons"].is_array() || args["buttons"].empty()) {
    error = "dialog_ask needs buttons";
    return std::nullopt;
  }
  for (const auto& b : args["buttons"]) {
    // string_of also copes with an entry that is not an object: its id comes back empty and the
    // check below rejects the whole question.
    Question::Button button{string_of(b, "id"), string_of(b, "label"), string_of(b, "style")};
    if (button.id.empty() || button.label.empty()) {
      error = "dialog_ask: every button needs an id and a label";
      return std::nullopt;
    }
    q.buttons.push_back(std::move(button));
  }
  if (q.cancel.empty()) {
    error = "dialog_ask needs a cancel answer";
    return std::nullopt;
  }
  return q;
}

// Answers with a button id or the cancel answer, never null, so the page can compare the reply
// directly with the ids it sent.
void ask(WebHost& host, Question q, Responder respond) {
  std::string seam;
  if (seam_line(seam)) {
    for (const auto& b : q.buttons)
      if (b.id == seam) return respond(Reply::json(seam));
    return respond(Reply::json(q.cancel));
  }
  // The heading and body are passed as arguments to "%s", so a percent sign in a document name is
  // shown as it is instead of being read as a format directive.
  GtkWidget* dialog = gtk_message_dialog_new(host.window(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", q.heading.c_str());
  if (!q.body.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", q.body.c_str());
  // A body of several lines (a list of documents) stays centred under the heading.
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  for (GtkWidget* child = gtk_widget_get_first_child(area); child; child = gtk_widget_get_next_sibling(child))
    if (GTK_IS_LABEL(child)) gtk_label_set_justify(GTK_LABEL(child), GTK_JUSTIFY_CENTER);
  // Each button's index doubles as its response id. With buttons save, discard and keep, pressing
  // discard emits response 1, and the handler reads buttons[1] back. The list must therefore keep
  // its order while the dialog is open.
  for (size_t i = 0; i < q.buttons.size(); ++i) {
    const auto& b = q.buttons[i];
    GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), b.label.c_str(), static_cast<int>(i));
    if (b.style == "suggested") gtk_widget_add_css_class(button, "suggested-action");
    else if (b.style == "destructive") gtk_widget_add_css_class(button, "destructive-action");
    // A default id that matches no button simply leaves the dialog without a default response.
    if (b.id == q.default_id) gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<int>(i));
  }
  struct Pending {
    Question question;
    Responder respond;
  };
  auto* pending = new Pending{std::move(q), std::move(respond)};
  // The dialog owns the pending question and frees it together with its own data, so the response
  // handler must not delete it.
  g_object_set_data_full(G_OBJECT(dialog), "quillora-question", pending, [](gpointer p) { delete static_cast<Pending*>(p); });
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    std::string answer = p->question.cancel;
    // GTK's own responses are negative (closing the window gives GTK_RESPONSE_DELETE_EVENT, -4),
    // so they fail this test and keep the cancel answer. The sign is checked before the cast,
    // which would turn -4 into a huge index.
    if (response >= 0 && static_cast<size_t>(response) < p->question.buttons.size())
      answer = p->question.buttons[static_cast<size_t>(response)].id;
    p->respond(Reply::json(answer));
    gtk_window_destroy(GTK_WINDOW(d));
  }), pending);
  gtk_window_present(GTK_WINDOW(dialog));
}

// --- opener ----------------------------------------------------------------------------

void open_uri_async(const std::string& uri, Responder respond) {
  // The C callback cannot capture, so the responder travels on the heap as user data. The
  // callback's unique_ptr takes it back and frees it on success and failure alike.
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
  // Asks the file manager to select the item and falls back to opening the parent folder. The
  // D-Bus part is synchronous, so the calling thread can wait up to the 3000 ms call timeout
  // before the fallback begins.
  auto file = adopt(g_file_new_for_path(path.c_str()));
  GCharPtr uri(g_file_get_uri(file.get()));
  GError* err = nullptr;
  auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err));
  GErrorPtr bus_err(err);
  if (bus) {
    const char* uris[] = {uri.get(), nullptr};
    // NO_AUTO_START keeps the bus from launching a service for this name, so only a file manager
    // already running answers. "(^ass)" packs the NULL-terminated URI array and one more string. A
    // null reply means the call failed; its error is not collected, because the fallback follows
    // whatever the cause.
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
  // For "/home/u/a.md" this opens "/home/u". The responder is moved on, so the page gets the
  // outcome of this launch and never hears that the bus call failed.
  auto folder = adopt(g_file_new_for_path(dir.get()));
  GCharPtr folder_uri(g_file_get_uri(folder.get()));
  open_uri_async(folder_uri.get(), std::move(respond));
}


// --- drops -----------------------------------------------------------------------------

std::vector<std::string> paths_of(const GValue* value) {
  std::vector<std::string> out;
  // A value that is absent or not yet loaded gives an empty list, so a drag can be reported before
  // its files are known.
  if (!value || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return out;
  auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
  if (!list) return out;
  GSList* files = gdk_file_list_get_files(list);
  for (GSList* l = files; l; l = l->next) {
    // A file without a local path, such as one on a remote location, gives null here and is left
    // out.
    GCharPtr p(g_file_get_path(G_FILE(l->data)));
    if (p) out.emplace_back(p.get());
  }
  // Only the list nodes belong to the caller; the files stay with the GdkFileList, so they are not
  // unreferenced.
  g_slist_free(files);
  return out;
}

// Handed to the drop target's four signal handlers and freed with the target. The pointers are
// borrowed.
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

// Reading also empties the global, so one save choice can be used for one later action at most; a
// second call returns an empty string until another save dialog succeeds.
std::string take_latest_save_choice() { return std::exchange(g_latest_save_choice, std::string()); }

// The handlers run long after this function returns and capture the host and scope by reference.
// Those that show a dialog or launch an application move the responder onward; the others answer
// before returning.
void register_window_services(Dispatcher& d, WebHost& host, FileScope& scope) {
  d.add("dialog_open", [&host, &scope](const Request& r, Responder respond) {
    Json args = r.json_args();
    if (args.is_discarded()) return respond(Reply::error("dialog_open expects JSON options"));
    run_dialog(host, scope, args, /*save=*/false, std::move(respond));
  });
  d.add("dialog_save", [&host, &scope](const Request& r, Responder respond) {
    Json args = r.json_args();
    if (args.is_discarded()) return respond(Reply::error("dialog_save expects JSON options"));
    run_dialog(host, scope, args, /*save=*/true, std::move(respond));
  });
  d.add("dialog_ask", [&host](const Request& r, Responder respond) {
    std::string error;
    // No is_discarded check is needed here: question_of rejects anything that is not an object,
    // which covers a failed parse.
    auto question = question_of(r.json_args(), error);
    if (!question) return respond(Reply::error(error));
    ask(host, std::move(*question), std::move(respond));
  });
  d.add("opener_open_url", [](const Request& r, Responder respond) {
    const std::string url = string_of(r.json_args(), "url");
    if (url.empty()) return respond(Reply::error("opener_open_url needs a url"));
    // The address is checked against the URL policy before it reaches the desktop, because the
    // launcher would start whatever handler is registered for the scheme.
    if (!url_allowed(url)) return respond(Reply::error("Not allowed to open this address: " + url));
    open_uri_async(url, std::move(respond));
  });
  // A file the reader chose to hand on (a link to a kind of file the window does not show):
  // only a regular file inside the scope, and only through its default application.
  d.add("opener_open_path", [&scope](const Request& r, Responder respond) {
    const std::string path = path_from_page(string_of(r.json_args(), "path"));
    if (path.empty() || !g_path_is_absolute(path.c_str())) return respond(Reply::error("opener_open_path needs an absolute path"));
    // The scope is asked before the file system, so for a path outside it the page gets the same
    // refusal whether or not the file exists.
    if (!scope.allows(path)) return respond(Reply::error(FileScope::refusal(path)));
    if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return respond(Reply::error("Not a file: " + path_to_page(path)));
    auto file = adopt(g_file_new_for_path(path.c_str()));
    GCharPtr uri(g_file_get_uri(file.get()));
    open_uri_async(uri.get(), std::move(respond));
  });
  d.add("opener_reveal", [&scope](const Request& r, Responder respond) {
    const std::string path = path_from_page(string_of(r.json_args(), "path"));
    if (path.empty() || !g_path_is_absolute(path.c_str())) return respond(Reply::error("opener_reveal needs an absolute path"));
    if (!scope.allows(path)) return respond(Reply::error(FileScope::refusal(path)));
    reveal(path, std::move(respond));
  });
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
    // The compositor accepts a move only as the continuation of a real button press, so the
    // request fails when the host has no recorded press device or the view is not in a toplevel
    // surface.
    if (!surface || !GDK_IS_TOPLEVEL(surface) || !press.device) return respond(Reply::error("No press to start a move from"));
    double x = press.x, y = press.y;
    graphene_point_t in{static_cast<float>(x), static_cast<float>(y)}, out{};
    // The press is in view coordinates, but the move wants surface coordinates. A press at (10, 5)
    // in a view placed at (0, 40) becomes (10, 45) in the window; a surface transform of (20, 16),
    // the room for the window's shadow, makes it (30, 61).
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

void install_drop_target(WebHost& host, FileScope& scope) {
  GtkDropTarget* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  // Preloading fetches the file list during the drag, so that the enter handler has a value to
  // read; without it the paths would be known only at the drop.
  gtk_drop_target_set_preload(target, TRUE);
  // The capture phase lets this target see the drag before the web view's own drop handling does.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
  auto* ctx = new DropContext{&host, &scope};
  g_object_set_data_full(G_OBJECT(target), "quillora-drop", ctx, [](gpointer p) { delete static_cast<DropContext*>(p); });

  g_signal_connect(target, "enter", G_CALLBACK(+[](GtkDropTarget* t, double x, double y, gpointer data) -> GdkDragAction {
    auto* c = static_cast<DropContext*>(data);
    // The paths here are only for display: nothing is added to the scope until the drop, so a drag
    // that merely passes over the window grants nothing.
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
    // The grants come before the event, so that the page may use the paths as soon as it hears of
    // them. Unlike a folder picked in a dialog, a dropped one is granted recursively.
    for (const auto& p : paths) {
      // A dropped file grants itself; a dropped folder grants everything below it.
      if (g_file_test(p.c_str(), G_FILE_TEST_IS_REGULAR)) c->scope->allow_file(p);
      else c->scope->allow_dir(p, /*recursive=*/true);
    }
    c->host->emit("drag-drop", Json{{"type", "drop"}, {"paths", page_paths(paths)}, {"position", position(x, y)}});
    return TRUE;
  }), ctx);
  // The view takes ownership of the controller, which ties the target and its DropContext to the
  // view's lifetime.
  gtk_widget_add_controller(GTK_WIDGET(host.view()), GTK_EVENT_CONTROLLER(target));
}

}  // namespace quillora
