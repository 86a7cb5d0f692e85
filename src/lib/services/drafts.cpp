/*
 * Answers draft_put, draft_remove and draft_list by keeping each document's text in a JSON file of
 * its own. The handlers check arguments on the calling thread, then post the disk work to one
 * shared worker, which runs it in the order posted. Put and remove find the same file because both
 * derive its name from the path, so a newer draft replaces the older one. The name cannot be
 * turned back into a path, so each file also stores the path for listing to return.
 */
#include "services/drafts.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <vector>

#include "services/safe_write.h"
#include "services/serial_worker.h"

namespace quillora {

namespace {

// A draft larger than this is not journaled: it would cost more to write on every pause in
// typing than it could be worth, and documents of that size are not typed into.
constexpr size_t kMaxDraftBytes = size_t{64} * 1024 * 1024;
constexpr const char* kSuffix = ".draft.json";

// The name has a fixed length whatever the path holds: 64 hex digits plus the 11 characters of the
// suffix make 75, so slashes or a very long path cannot spoil it.
std::string draft_file(const std::string& folder, const std::string& path) {
  g_autofree char* hash = g_compute_checksum_for_string(G_CHECKSUM_SHA256, path.c_str(), static_cast<gssize>(path.size()));
  return folder + "/" + hash + kSuffix;
}

// Drafts have their own worker, so a slow save never holds back the journal.
void run_in_order(std::function<Reply()> work, Responder respond) {
  // Created on first use and shared by all three services, which is what keeps a put, a remove and
  // a list in order.
  static SerialWorker worker;
  worker.post(std::move(work), std::move(respond));
}

std::optional<std::string> string_arg(const Json& args, const char* name) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Reply list_drafts(const std::string& folder) {
  Json drafts = Json::array();
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return Reply::json(drafts);  // nothing journaled yet
  while (const char* name = g_dir_read_name(dir)) {
    // Also passes over the temporary files of write_file_atomically, whose names end in six random
    // characters.
    if (!g_str_has_suffix(name, kSuffix)) continue;
    g_autofree char* data = nullptr;
    gsize length = 0;
    std::string file = folder + "/" + name;
    if (!g_file_get_contents(file.c_str(), &data, &length, nullptr)) continue;
    // Text that does not parse gives a discarded value, which string_arg turns away because it is
    // not an object.
    Json draft = Json::parse(std::string_view(data, length), nullptr, /*allow_exceptions=*/false);
    auto path = string_arg(draft, "path");
    auto content = string_arg(draft, "content");
    // A draft cut short (the disk filled up) is skipped rather than handed back broken.
    if (path && content) drafts.push_back({{"path", *path}, {"content", *content}});
  }
  g_dir_close(dir);
  return Reply::json(drafts);
}

}  // namespace

std::string default_drafts_folder() {
  g_autofree char* folder = g_build_filename(g_get_user_data_dir(), "quillora", "drafts", nullptr);
  return folder;
}

void register_draft_services(Dispatcher& dispatcher, const std::string& folder) {
  dispatcher.add("draft_put", [folder](const Request& request, Responder respond) {
    Json args = request.json_args();
    auto path = string_arg(args, "path");
    auto content = string_arg(args, "content");
    if (!path || !content) return respond(Reply::error("draft_put needs a path and a content"));
    if (content->size() > kMaxDraftBytes) return respond(Reply::error("Draft too large to keep"));
    // Invalid UTF-8 is replaced here, since a strict dump would throw.
    std::string text = Json{{"path", *path}, {"content", *content}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    run_in_order(
        [folder, file = draft_file(folder, *path), text = std::move(text)]() -> Reply {
          // Succeeds when the folder already exists; 0700 applies only to folders it creates.
          if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
            return Reply::error("Cannot keep the draft: cannot create " + folder);
          if (auto error = write_file_atomically(file, text)) return Reply::error("Cannot keep the draft: " + *error);
          return Reply::null();
        },
        std::move(respond));
  });
  dispatcher.add("draft_remove", [folder](const Request& request, Responder respond) {
    auto path = string_arg(request.json_args(), "path");
    if (!path) return respond(Reply::error("draft_remove needs a path"));
    run_in_order(
        [file = draft_file(folder, *path)]() -> Reply {
          // The result is ignored, so removing a draft that was never kept still answers null.
          g_unlink(file.c_str());
          return Reply::null();
        },
        std::move(respond));
  });
  dispatcher.add("draft_list", [folder](const Request&, Responder respond) {
    run_in_order([folder]() { return list_drafts(folder); }, std::move(respond));
  });
}

}  // namespace quillora
