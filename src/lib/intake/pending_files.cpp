#include "intake/pending_files.h"

#include <gio/gio.h>

#include "policy/paths.h"

namespace quillora {

namespace {

// The page knows a path by its text form, which keeps names that are not UTF-8 exact.
std::string page_path(const char* bytes) { return path_to_page(bytes); }

}  // namespace

PendingFiles& PendingFiles::instance() {
  static PendingFiles queue;
  return queue;
}

void PendingFiles::append(const std::vector<std::string>& paths) {
  std::lock_guard lock(mutex_);
  paths_.insert(paths_.end(), paths.begin(), paths.end());
}

std::vector<std::string> PendingFiles::take_all() {
  std::lock_guard lock(mutex_);
  return std::exchange(paths_, {});
}

std::vector<std::string> file_uris_to_paths(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    g_autofree char* host = nullptr;
    g_autofree char* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
    if (!path) continue;
    if (host && *host && g_ascii_strcasecmp(host, "localhost") != 0) continue;
    paths.push_back(page_path(path));
  }
  return paths;
}

std::vector<std::string> second_launch_files(const std::vector<std::string>& args, const std::string& cwd) {
  // Without a known working directory of the second launch, this process's own is used.
  const char* base = g_path_is_absolute(cwd.c_str()) ? cwd.c_str() : nullptr;
  std::vector<std::string> files;
  for (const auto& arg : args) {
    if (arg.empty()) continue;
    // Absolute, with "." and ".." removed, so the page sees the same path for the same file.
    g_autofree char* path = g_canonicalize_filename(arg.c_str(), base);
    if (!g_file_test(path, G_FILE_TEST_IS_REGULAR)) {
      g_free(path);
      path = g_str_has_prefix(arg.c_str(), "file:") ? g_filename_from_uri(arg.c_str(), nullptr, nullptr) : nullptr;
      if (!path || !g_file_test(path, G_FILE_TEST_IS_REGULAR)) continue;
    }
    files.push_back(page_path(path));
  }
  return files;
}

void register_intake_command(Dispatcher& dispatcher, PendingFiles& pending) {
  dispatcher.add("take_pending_opened_files",
                 [&pending](const Request&, Responder respond) { respond(Reply::json(pending.take_all())); });
}

}  // namespace quillora
