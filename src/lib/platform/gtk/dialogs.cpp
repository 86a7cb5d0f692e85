#include "platform/gtk/dialogs.h"

#include <atomic>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "glib/gobject_ptr.h"
#include "policy/paths.h"

namespace quillora {
namespace {

std::string string_of(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return {};
  return args[key].get<std::string>();
}

// Test seam: with QUILLORA_DIALOG_ANSWERS naming a file, no dialog is shown; the n-th
// dialog of the process answers with the n-th line of that file (read afresh each time).
// A file dialog takes an absolute path as the choice, anything else as a cancel; a question
// takes the id of one of its buttons, anything else as its cancel answer.
std::atomic<int> g_dialog_count{0};

// The file the latest save dialog gave, until it is taken (main thread only).
std::string g_latest_save_choice;

bool seam_line(std::string& answer) {
  const char* file = g_getenv("QUILLORA_DIALOG_ANSWERS");
  if (!file || !*file) return false;
  const int n = g_dialog_count.fetch_add(1);
  answer.clear();
  std::ifstream in(file);
  std::string line;
  for (int i = 0; std::getline(in, line); ++i) {
    if (i == n) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      answer = line;
      break;
    }
  }
  return true;
}

bool seam_answer(std::string& answer) {
  if (!seam_line(answer)) return false;
  if (!g_path_is_absolute(answer.c_str())) answer.clear();
  return true;
}

// A save dialog may ask for a suffix: a chosen name without any of `suffixes` (compared
// without regard to case) gets the first one appended, before the scope grows, so the file
// that is granted is the file that will be written.
std::string with_suffix(const std::string& path, const Json& suffixes) {
  if (!suffixes.is_array() || suffixes.empty() || !suffixes[0].is_string()) return path;
  GCharPtr lower(g_ascii_strdown(path.c_str(), -1));
  for (const auto& s : suffixes) {
    if (!s.is_string()) continue;
    GCharPtr want(g_ascii_strdown(("." + s.get<std::string>()).c_str(), -1));
    if (g_str_has_suffix(lower.get(), want.get())) return path;
  }
  return path + "." + suffixes[0].get<std::string>();
}

void add_filters(GtkFileChooser* chooser, const Json& filters) {
  if (!filters.is_array()) return;
  for (const auto& f : filters) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.value("name", std::string("Files")).c_str());
    if (f.contains("extensions") && f["extensions"].is_array())
      for (const auto& ext : f["extensions"])
        if (ext.is_string()) gtk_file_filter_add_suffix(filter, ext.get<std::string>().c_str());
    gtk_file_chooser_add_filter(chooser, filter);
    g_object_unref(filter);
  }
}

struct DialogRequest {
  GtkFileChooserNative* dialog;
  Responder respond;
  FileScope* scope;
  bool directory;
  bool save;
  Json suffixes;
};

void on_dialog_response(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* req = static_cast<DialogRequest*>(data);
  Reply reply = Reply::null();
  if (response == GTK_RESPONSE_ACCEPT) {
    auto file = adopt(gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog)));
    GCharPtr path(file ? g_file_get_path(file.get()) : nullptr);
    if (path) {
      const std::string chosen = req->save ? with_suffix(path.get(), req->suffixes) : std::string(path.get());
      // The choice grows the scope before the page hears of it.
      if (req->directory) req->scope->allow_dir(chosen, /*recursive=*/false);
      else req->scope->allow_file(chosen);
      if (req->save) g_latest_save_choice = chosen;
      reply = Reply::json(path_to_page(chosen));
    }
  }
  req->respond(std::move(reply));
  gtk_native_dialog_destroy(dialog);
  g_object_unref(req->dialog);
  delete req;
}

void run_dialog(WebHost& host, FileScope& scope, const Json& args, bool save, Responder respond) {
  const bool directory = !save && args.value("directory", false);
  const Json suffixes = save ? args.value("suffixes", Json::array()) : Json::array();
  if (save) g_latest_save_choice.clear();
  std::string seam;
  if (seam_answer(seam)) {
    if (seam.empty()) return respond(Reply::null());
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

void ask(WebHost& host, Question q, Responder respond) {
  std::string seam;
  if (seam_line(seam)) {
    for (const auto& b : q.buttons)
      if (b.id == seam) return respond(Reply::json(seam));
    return respond(Reply::json(q.cancel));
  }
  GtkWidget* dialog = gtk_message_dialog_new(host.window(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", q.heading.c_str());
  if (!q.body.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", q.body.c_str());
  // A body of several lines (a list of documents) stays centred under the heading.
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  for (GtkWidget* child = gtk_widget_get_first_child(area); child; child = gtk_widget_get_next_sibling(child))
    if (GTK_IS_LABEL(child)) gtk_label_set_justify(GTK_LABEL(child), GTK_JUSTIFY_CENTER);
  for (size_t i = 0; i < q.buttons.size(); ++i) {
    const auto& b = q.buttons[i];
    GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), b.label.c_str(), static_cast<int>(i));
    if (b.style == "suggested") gtk_widget_add_css_class(button, "suggested-action");
    else if (b.style == "destructive") gtk_widget_add_css_class(button, "destructive-action");
    if (b.id == q.default_id) gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<int>(i));
  }
  struct Pending {
    Question question;
    Responder respond;
  };
  auto* pending = new Pending{std::move(q), std::move(respond)};
  g_object_set_data_full(G_OBJECT(dialog), "quillora-question", pending, [](gpointer p) { delete static_cast<Pending*>(p); });
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    std::string answer = p->question.cancel;
    if (response >= 0 && static_cast<size_t>(response) < p->question.buttons.size())
      answer = p->question.buttons[static_cast<size_t>(response)].id;
    p->respond(Reply::json(answer));
    gtk_window_destroy(GTK_WINDOW(d));
  }), pending);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

std::string take_latest_save_choice() { return std::exchange(g_latest_save_choice, std::string()); }

void register_dialog_services(Dispatcher& d, WebHost& host, FileScope& scope) {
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
    auto question = question_of(r.json_args(), error);
    if (!question) return respond(Reply::error(error));
    ask(host, std::move(*question), std::move(respond));
  });
}

}  // namespace quillora
