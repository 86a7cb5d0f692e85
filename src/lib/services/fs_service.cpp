#include "services/fs_service.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "policy/paths.h"
#include "services/safe_write.h"
#include "services/serial_worker.h"

namespace quillora {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Folders listed by one fs_read_dir_tree request at most.
constexpr size_t kMaxTreeListings = 20000;

std::string errno_message(const char* action, const std::string& path, int err) {
  return std::string(action) + " " + path + ": " + g_strerror(err);
}

// One worker thread for all file work: requests finish in the order they arrived.
void run_in_background(std::function<Reply()> work, Responder respond) {
  static SerialWorker worker;
  worker.post(std::move(work), std::move(respond));
}

// Files larger than this are refused rather than read into memory whole.
constexpr off_t kMaxReadBytes = off_t{512} * 1024 * 1024;

std::optional<std::string> read_whole_file(const std::string& path, std::string& out) {
  // Non-blocking open: a named pipe would otherwise hold the file worker until some other
  // program writes to it. Only regular files are read.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno_message("Cannot read", path, errno);
  struct stat st;
  int err = 0;
  if (fstat(fd, &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    close(fd);
    return "Cannot read " + path + ": not a regular file";
  } else if (st.st_size > kMaxReadBytes) {
    close(fd);
    return "Cannot read " + path + ": the file is too large (" + std::to_string(st.st_size / (1024 * 1024)) +
           " MB; the limit is 512 MB)";
  } else {
    out.reserve(static_cast<size_t>(st.st_size));
  }
  char buffer[64 * 1024];
  while (!err) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    out.append(buffer, static_cast<size_t>(n));
    if (static_cast<off_t>(out.size()) > kMaxReadBytes) err = EFBIG;  // grew while being read
  }
  close(fd);
  if (err) return errno_message("Cannot read", path, err);
  return std::nullopt;
}

Reply read_text(const std::string& path) {
  std::string data;
  if (auto error = read_whole_file(path, data)) return Reply::error(*error);
  if (std::string_view(data).substr(0, kBom.size()) == kBom) data.erase(0, kBom.size());
  // Nearly every text is valid already and goes out as it was read: validating 10 MB takes a
  // few milliseconds, where making a valid copy of it took ninety.
  if (g_utf8_validate_len(data.data(), data.size(), nullptr)) return Reply::text(std::move(data));
  g_autofree char* valid = g_utf8_make_valid(data.data(), static_cast<gssize>(data.size()));
  return Reply::text(valid);
}

Reply read_bytes(const std::string& path) {
  std::string data;
  if (auto error = read_whole_file(path, data)) return Reply::error(*error);
  return Reply::bytes(std::move(data));
}

Reply create_new(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Reply::error(errno_message("Cannot create", path, errno));
  close(fd);
  return Reply::null();
}

// One level of a folder: each entry's own kind, links never followed so a walk cannot loop.
std::optional<std::string> list_dir(const std::string& path, Json& entries) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
  if (!dir) return errno_message("Cannot list", path, errno);
  entries = Json::array();
  while (dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (lstat((path + "/" + name).c_str(), &st) == 0)
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    entries.push_back({{"name", path_to_page(name)}, {"isDirectory", type == DT_DIR}, {"isFile", type == DT_REG},
                       {"isSymlink", type == DT_LNK}});
  }
  return std::nullopt;
}

Reply read_dir(const std::string& path) {
  Json entries;
  if (auto err = list_dir(path, entries)) return Reply::error(*err);
  return Reply::json(entries);
}

// The visible names of one folder, split into subfolders and everything else; entries whose
// names begin with "." are never shown and are left out. Links are not followed, so a link to
// a folder counts among the other entries and a walk cannot loop.
std::optional<std::string> list_visible(const std::string& path, std::vector<std::string>& dirs,
                                        std::vector<std::string>& others) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
  if (!dir) return errno_message("Cannot list", path, errno);
  while (dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (lstat((path + "/" + entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) type = DT_DIR;
    }
    (type == DT_DIR ? dirs : others).emplace_back(entry->d_name);  // bytes; converted when sent
  }
  return std::nullopt;
}

// The visible listings of a folder and of every visible folder below it, gathered in one
// request so that opening a large folder costs one round trip instead of one per folder. Each
// listing is `{"dirs": [...], "files": [...]}` (names only, which keeps a tree of tens of
// thousands of entries small). Folders outside the scope or that cannot be listed are
// reported under `errors`; past `max_dirs` folders the walk stops and says so, and the page
// lists the rest itself.
Reply read_dir_tree(const std::string& root, const FileScope& scope, size_t max_dirs) {
  Json listings = Json::object(), errors = Json::object();
  std::vector<std::string> queue{root};
  size_t next = 0;
  bool complete = true;
  std::vector<std::string> dirs, others;
  while (next < queue.size()) {
    if (listings.size() + errors.size() >= max_dirs) {
      complete = false;
      break;
    }
    const std::string path = queue[next++];
    if (auto refusal = scope.check(path)) {
      errors[path_to_page(path)] = *refusal;
      continue;
    }
    dirs.clear();
    others.clear();
    if (auto err = list_visible(path, dirs, others)) {
      errors[path_to_page(path)] = *err;
      continue;
    }
    for (const auto& name : dirs) queue.push_back(path.back() == '/' ? path + name : path + "/" + name);
    Json dir_names = Json::array(), file_names = Json::array();
    for (const auto& name : dirs) dir_names.push_back(path_to_page(name));
    for (const auto& name : others) file_names.push_back(path_to_page(name));
    listings[path_to_page(path)] = Json{{"dirs", std::move(dir_names)}, {"files", std::move(file_names)}};
  }
  return Reply::json({{"listings", std::move(listings)}, {"errors", std::move(errors)}, {"complete", complete}});
}

Reply stat_path(const std::string& path) {
  struct stat link_st, st;
  if (lstat(path.c_str(), &link_st) != 0 || stat(path.c_str(), &st) != 0)
    return Reply::error(errno_message("Cannot stat", path, errno));
  double mtime = static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + std::floor(st.st_mtim.tv_nsec / 1e6);
  return Reply::json({{"isFile", S_ISREG(st.st_mode)},
                      {"isDirectory", S_ISDIR(st.st_mode)},
                      {"isSymlink", S_ISLNK(link_st.st_mode)},
                      {"size", static_cast<uint64_t>(st.st_size)},
                      {"mtime", mtime},
                      {"readonly", (st.st_mode & 0222) == 0}});
}

Reply exists(const std::string& path) {
  struct stat st;
  return Reply::json(stat(path.c_str(), &st) == 0);
}

Reply make_dir(const std::string& path, bool recursive) {
  int rc = recursive ? g_mkdir_with_parents(path.c_str(), 0777) : mkdir(path.c_str(), 0777);
  if (rc != 0) return Reply::error(errno_message("Cannot create folder", path, errno));
  return Reply::null();
}

// The JSON arguments of a request, or an error reply when they do not fit.
struct Args {
  Json json;
  std::string path;
};

std::optional<Args> path_args(const Request& request, const Responder& respond) {
  Json args = request.json_args();
  if (args.is_discarded()) {
    respond(Reply::error("Expected JSON arguments"));
    return std::nullopt;
  }
  auto it = args.find("path");
  if (it == args.end() || !it->is_string()) {
    respond(Reply::error("Missing argument: path"));
    return std::nullopt;
  }
  std::string path = path_from_page(it->get<std::string>());
  return Args{std::move(args), std::move(path)};
}

bool permitted(const FileScope& scope, const std::string& path, const Responder& respond) {
  if (auto refusal = scope.check(path)) {
    respond(Reply::error(*refusal));
    return false;
  }
  return true;
}

// A service with a {path} argument whose work runs on the worker thread.
Handler path_service(FileScope& scope, std::function<Reply(const Args&)> work) {
  return [&scope, work = std::move(work)](const Request& request, Responder respond) {
    auto args = path_args(request, respond);
    if (!args || !permitted(scope, args->path, respond)) return;
    run_in_background([work, args = std::move(*args)] { return work(args); }, std::move(respond));
  };
}

std::optional<bool> bool_arg(const Json& args, const char* name, bool fallback) {
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

}  // namespace

std::shared_ptr<WatchRegistry> register_fs_services(Dispatcher& dispatcher, FileScope& scope, EventSink events) {
  dispatcher.add("fs_read_text", path_service(scope, [](const Args& a) { return read_text(a.path); }));
  dispatcher.add("fs_read_bytes", path_service(scope, [](const Args& a) { return read_bytes(a.path); }));
  dispatcher.add("fs_create_new", path_service(scope, [](const Args& a) { return create_new(a.path); }));
  dispatcher.add("fs_read_dir", path_service(scope, [](const Args& a) { return read_dir(a.path); }));
  dispatcher.add("fs_read_dir_tree", path_service(scope, [&scope](const Args& a) {
                   return read_dir_tree(a.path, scope, kMaxTreeListings);
                 }));
  dispatcher.add("fs_stat", path_service(scope, [](const Args& a) { return stat_path(a.path); }));
  dispatcher.add("fs_exists", path_service(scope, [](const Args& a) { return exists(a.path); }));
  dispatcher.add("fs_mkdir", path_service(scope, [](const Args& a) {
                   auto recursive = bool_arg(a.json, "recursive", false);
                   if (!recursive) return Reply::error("Invalid argument: recursive must be a boolean");
                   return make_dir(a.path, *recursive);
                 }));

  dispatcher.add("fs_write_bytes", [&scope](const Request& request, Responder respond) {
    auto header = request.header("x-path");
    if (!header) return respond(Reply::error("Missing X-Path header"));
    g_autofree char* decoded = g_uri_unescape_string(header->c_str(), nullptr);
    if (!decoded || !g_utf8_validate(decoded, -1, nullptr))
      return respond(Reply::error("Invalid X-Path header"));
    std::string path = path_from_page(decoded);
    if (!permitted(scope, path, respond)) return;
    run_in_background(
        [path, body = request.body]() -> Reply {
          if (auto error = write_file_atomically(path, body)) return Reply::error(*error);
          return Reply::null();
        },
        std::move(respond));
  });

  auto watches = std::make_shared<WatchRegistry>([events](uint64_t id, const std::vector<WatchChange>& changes) {
    if (!events) return;
    Json list = Json::array();
    for (const auto& change : changes) {
      Json paths = Json::array();
      for (const auto& path : change.paths) paths.push_back(path_to_page(path));
      list.push_back({{"type", change.type}, {"paths", std::move(paths)}});
    }
    events("fs-watch", {{"id", id}, {"events", list}});
  });

  dispatcher.add("fs_watch", [&scope, watches](const Request& request, Responder respond) {
    auto args = path_args(request, respond);
    if (!args || !permitted(scope, args->path, respond)) return;
    auto recursive = bool_arg(args->json, "recursive", false);
    if (!recursive) return respond(Reply::error("Invalid argument: recursive must be a boolean"));
    double delay_ms = 2000;
    if (auto it = args->json.find("delayMs"); it != args->json.end() && !it->is_null()) {
      if (!it->is_number() || !(it->get<double>() >= 0))
        return respond(Reply::error("Invalid argument: delayMs must be a non-negative number"));
      delay_ms = std::min(it->get<double>(), 24.0 * 3600 * 1000);
    }
    std::string error;
    auto id = watches->add(args->path, *recursive, static_cast<unsigned>(delay_ms), error);
    respond(id ? Reply::json(*id) : Reply::error(error));
  });

  dispatcher.add("fs_unwatch", [watches](const Request& request, Responder respond) {
    Json args = request.json_args();
    auto it = args.is_discarded() ? args.end() : args.find("id");
    if (it == args.end() || !it->is_number_unsigned()) return respond(Reply::error("Missing argument: id"));
    watches->remove(it->get<uint64_t>());
    respond(Reply::null());
  });

  return watches;
}

}  // namespace quillora
