/*
 * Turns GIO folder-monitor signals into merged, delayed change reports, each delivered with the id
 * of its watch. A signal is translated into a change and parked in a pending list; a timer later
 * hands over the entries that have gone quiet. Monitors and timers of all watches run on the
 * registry's one main context. Nothing here takes a lock, so watches must be added and removed on
 * the thread that runs that context.
 */
#include "services/watch.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "policy/paths.h"
#include "services/safe_write.h"

namespace quillora {

namespace {

std::string path_of(GFile* file) {
  if (!file) return {};
  g_autofree char* p = g_file_get_path(file);
  return p ? p : "";
}

std::string base_name(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Uses lstat, so a link to a folder does not count; recursion therefore cannot run in circles
// through links.
bool is_real_dir(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The slash test keeps siblings apart: "/a/bc" starts with "/a/b" but is not below it.
bool is_below_or_same(const std::string& path, const std::string& dir) {
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/');
}

// Disconnects by the data pointer before dropping the reference, so a monitor still referenced
// elsewhere cannot call into a destroyed watch. `data` must be the same pointer that was passed to
// g_signal_connect.
struct MonitorDeleter {
  void operator()(GFileMonitor* m) const {
    g_signal_handlers_disconnect_matched(m, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, data);
    g_file_monitor_cancel(m);
    g_object_unref(m);
  }
  void* data;
};
using MonitorPtr = std::unique_ptr<GFileMonitor, MonitorDeleter>;

// Makes `context` the thread-default one while monitors are created, so that they deliver
// their signals there.
class ContextScope {
 public:
  explicit ContextScope(GMainContext* context) : context_(context) { g_main_context_push_thread_default(context_); }
  ~ContextScope() { g_main_context_pop_thread_default(context_); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  GMainContext* context_;
};

}  // namespace

// One watched file or folder tree with its monitors, pending changes and at most one timer. Signal
// handlers and the timer hold a raw `this`, so the object must stay at its address and the
// destructor must detach both.
class WatchRegistry::Watch {
 public:
  // The delay is widened before multiplying: 5,000,000 ms is 5,000,000,000 us, too much for 32
  // bits.
  Watch(WatchRegistry& owner, uint64_t id, std::string root, bool recursive, unsigned delay_ms)
      : owner_(owner), id_(id), root_(std::move(root)), recursive_(recursive), delay_us_(gint64{delay_ms} * 1000) {}

  ~Watch() {
    monitors_.clear();
    disarm();
  }

  bool start(std::string& error) {
    struct stat st;
    if (stat(root_.c_str(), &st) != 0) {
      error = "Cannot watch " + root_ + ": " + g_strerror(errno);
      return false;
    }
    ContextScope scope(owner_.context_);
    if (!S_ISDIR(st.st_mode)) {
      // A file is watched through the folder it really lives in.
      std::string real = resolve_path(root_).value_or(root_);
      // A non-empty name switches handle() to single-file mode. If /a/link leads to /b/x.md, /b is
      // monitored for "x.md", while reports still name /a/link.
      file_name_ = base_name(real);
      g_autofree char* parent = g_path_get_dirname(real.c_str());
      return monitor(parent, &error);
    }
    if (!monitor(root_, &error)) return false;
    // Subfolders that cannot be monitored are skipped silently; only a failure on the root makes
    // start() fail.
    if (recursive_) monitor_below(root_);
    return true;
  }

 private:
  struct Pending {
    WatchChange change;
    gint64 first;
    gint64 last;
  };

  bool watching_file() const { return !file_name_.empty(); }

  bool monitor(const std::string& dir, std::string* error) {
    // A second monitor on the same folder would report each event twice.
    if (monitors_.count(dir)) return true;
    g_autoptr(GFile) file = g_file_new_for_path(dir.c_str());
    g_autoptr(GError) err = nullptr;
    // With WATCH_MOVES a rename inside the folder arrives as one RENAMED event carrying both
    // paths, which handle() relies on to recognise finished saves.
    GFileMonitor* m = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &err);
    if (!m) {
      if (error) *error = "Cannot watch " + root_ + ": " + err->message;
      return false;
    }
    g_signal_connect(m, "changed", G_CALLBACK(on_changed), this);
    monitors_.emplace(dir, MonitorPtr(m, MonitorDeleter{this}));
    return true;
  }

  // Monitors every folder below `dir` (links to folders are not followed).
  void monitor_below(const std::string& dir) {
    // Names are collected and the folder closed before descending, so a deep tree does not hold
    // one open handle per level.
    std::vector<std::string> subdirs;
    {
      std::unique_ptr<DIR, int (*)(DIR*)> handle(opendir(dir.c_str()), closedir);
      if (!handle) return;
      // The entry's own type saves a stat per file; only file systems that do not report it
      // need one.
      while (dirent* entry = readdir(handle.get())) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string child = dir + "/" + entry->d_name;
        if (entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && is_real_dir(child)))
          subdirs.push_back(std::move(child));
      }
    }
    // Each folder is monitored before it is listed, so a subfolder created in between is caught by
    // the listing or by a signal; if by both, monitor() ignores the repeat.
    for (const auto& sub : subdirs)
      if (monitor(sub, nullptr)) monitor_below(sub);
  }

  void forget_monitors(const std::string& dir) {
    std::erase_if(monitors_, [&](const auto& entry) { return is_below_or_same(entry.first, dir); });
  }

  static void on_changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer data) {
    static_cast<Watch*>(data)->handle(path_of(file), path_of(other), event);
  }

  void handle(const std::string& path, const std::string& other, GFileMonitorEvent event) {
    if (watching_file()) {
      handle_file_event(path, other, event);
      return;
    }
    if (path == root_ && (event == G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT || event == G_FILE_MONITOR_EVENT_CHANGED))
      return;  // the folder's own entry list changed; its entries report that themselves
    auto temp = parse_save_temp_name(base_name(path));
    if (temp) {
      // A save's temporary file is an implementation detail; only its final rename counts.
      if (event == G_FILE_MONITOR_EVENT_RENAMED && !other.empty())
        record({temp->replaces ? "modify" : "create", {other}});
      return;
    }
    switch (event) {
      case G_FILE_MONITOR_EVENT_CHANGED:
      case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
      case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
        record({"modify", {path}});
        break;
      case G_FILE_MONITOR_EVENT_CREATED:
      case G_FILE_MONITOR_EVENT_MOVED_IN:
        record({"create", {path}});
        follow_new(path);
        break;
      case G_FILE_MONITOR_EVENT_DELETED:
      case G_FILE_MONITOR_EVENT_MOVED_OUT:
      case G_FILE_MONITOR_EVENT_UNMOUNTED:
        record({"remove", {path}});
        // For the root this would drop every monitor of the watch, since all of them lie at or
        // below it.
        if (path != root_) forget_monitors(path);
        break;
      case G_FILE_MONITOR_EVENT_RENAMED:
      case G_FILE_MONITOR_EVENT_MOVED:
        record({"rename", other.empty() ? std::vector{path} : std::vector{path, other}});
        // Monitors under the old name must go, or their events would keep reporting paths that no
        // longer exist; follow_new() then sets up the new name.
        if (path != root_) forget_monitors(path);
        if (!other.empty()) follow_new(other);
        break;
      default:
        break;
    }
  }

  // Only adds monitors: files already inside a folder that was moved in are not reported one by
  // one. The context is pushed again because this runs from a signal handler, outside the scope in
  // start().
  void follow_new(const std::string& path) {
    if (!recursive_ || !is_real_dir(path)) return;
    ContextScope scope(owner_.context_);
    if (monitor(path, nullptr)) monitor_below(path);
  }

  // Events of the watched file's folder, narrowed to the file itself.
  void handle_file_event(const std::string& path, const std::string& other, GFileMonitorEvent event) {
    bool is_self = base_name(path) == file_name_;
    bool onto_self = !other.empty() && base_name(other) == file_name_;
    switch (event) {
      case G_FILE_MONITOR_EVENT_CHANGED:
      case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
      case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
        if (is_self) record({"modify", {root_}});
        break;
      case G_FILE_MONITOR_EVENT_CREATED:
      case G_FILE_MONITOR_EVENT_MOVED_IN:
        if (is_self) record({"create", {root_}});
        break;
      case G_FILE_MONITOR_EVENT_DELETED:
      case G_FILE_MONITOR_EVENT_MOVED_OUT:
        if (is_self) record({"remove", {root_}});
        break;
      case G_FILE_MONITOR_EVENT_RENAMED:
      case G_FILE_MONITOR_EVENT_MOVED:
        // Another file renamed over this one replaced its content: that is a modification.
        if (onto_self)
          record({"modify", {root_}});
        else if (is_self)
          record({"rename", other.empty() ? std::vector{root_} : std::vector{root_, other}});
        break;
      default:
        break;
    }
  }

  // An equal change already pending only gets a later `last`, keeping its place and its `first`. A
  // running timer is left alone; on_timer() checks again what is really due.
  void record(WatchChange change) {
    gint64 now = g_get_monotonic_time();
    auto same = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.change == change; });
    if (same != pending_.end())
      same->last = now;
    else
      pending_.push_back({std::move(change), now, now});
    if (!timer_) arm();
  }

  // When a pending change is due: quiet for the delay since it last happened, or, under a
  // steady stream of repeats, twice the delay since it first happened.
  gint64 due_time(const Pending& p) const { return std::min(p.last + delay_us_, p.first + 2 * delay_us_); }

  void arm() {
    disarm();
    if (pending_.empty()) return;
    gint64 due = G_MAXINT64;
    for (const auto& p : pending_) due = std::min(due, due_time(p));
    // A little slack lets changes of one burst that fall due together arrive together.
    gint64 wait_us = std::max<gint64>(0, due - g_get_monotonic_time()) + delay_us_ / 8;
    // Rounds up to whole milliseconds so the timer does not fire before the wait is over. A single
    // change with a 100 ms delay waits 112.5 ms, which becomes 113.
    timer_ = g_timeout_source_new(static_cast<guint>((wait_us + 999) / 1000));
    g_source_set_callback(timer_, on_timer, this, nullptr);
    g_source_attach(timer_, owner_.context_);
  }

  void disarm() {
    if (!timer_) return;
    g_source_destroy(timer_);
    g_source_unref(timer_);
    timer_ = nullptr;
  }

  static gboolean on_timer(gpointer data) {
    auto* self = static_cast<Watch*>(data);
    g_source_unref(self->timer_);  // the running source ends by returning G_SOURCE_REMOVE
    // Must be cleared before arm(), whose disarm() would otherwise release the same source a
    // second time.
    self->timer_ = nullptr;
    gint64 now = g_get_monotonic_time();
    std::vector<WatchChange> due;
    std::erase_if(self->pending_, [&](Pending& p) {
      if (self->due_time(p) > now) return false;
      due.push_back(std::move(p.change));
      return true;
    });
    // Entries not yet due need a new timer, and it has to be set before the delivery, after which
    // this watch may be gone.
    self->arm();
    // The receiver may close this very watch; nothing of it is touched after the call.
    if (!due.empty()) {
      // The call goes through a local copy, so the function survives even if the receiver destroys
      // the registry.
      Deliver deliver = self->owner_.deliver_;
      deliver(self->id_, due);
    }
    return G_SOURCE_REMOVE;
  }

  WatchRegistry& owner_;
  uint64_t id_;
  std::string root_;
  bool recursive_;
  gint64 delay_us_;
  std::string file_name_;  // set when a single file is watched through its folder
  // Keyed by folder path; erasing an entry disconnects and cancels its monitor.
  std::map<std::string, MonitorPtr> monitors_;
  std::vector<Pending> pending_;
  GSource* timer_ = nullptr;
};

// A null context means the calling thread's default one. Either way a reference is taken, which
// the destructor gives back.
WatchRegistry::WatchRegistry(Deliver deliver, GMainContext* context)
    : deliver_(std::move(deliver)),
      context_(context ? g_main_context_ref(context) : g_main_context_ref_thread_default()) {}

WatchRegistry::~WatchRegistry() {
  // Watches go first, while the context they refer to is still held.
  watches_.clear();
  g_main_context_unref(context_);
}

std::optional<uint64_t> WatchRegistry::add(const std::string& path, bool recursive, unsigned delay_ms,
                                           std::string& error) {
  if (path.empty() || path[0] != '/') {
    error = "Cannot watch " + path + ": not an absolute path";
    return std::nullopt;
  }
  // Trailing slashes are cut ("/a/b//" becomes "/a/b") because handle() compares event paths with
  // the root as plain strings.
  std::string root = path.size() > 1 && path.back() == '/' ? path.substr(0, path.find_last_not_of('/') + 1) : path;
  uint64_t id = next_id_++;
  auto watch = std::make_unique<Watch>(*this, id, root, recursive, delay_ms);
  // A watch that fails to start is destroyed here and its id is not used again.
  if (!watch->start(error)) return std::nullopt;
  watches_.emplace(id, std::move(watch));
  return id;
}

// Changes still pending are dropped undelivered; an unknown id does nothing.
void WatchRegistry::remove(uint64_t id) { watches_.erase(id); }

void WatchRegistry::clear() { watches_.clear(); }

}  // namespace quillora
