// Debounced file-system watches for the page (one path each, recursive or not).
//
// A watch collects changes from GIO file monitors (inotify) and delivers them in batches:
// a change is delivered no sooner than the watch's delay after it last happened, and once
// (repeats of the same change while it waits are folded into it). Each record has a kind
// ("create", "modify", "remove", "rename" or "any") and the affected paths, given under the
// watched path as the caller spelled it.
//
// A file is watched through its folder, so that a save that renames a fresh copy over it
// (write_file_atomically, and many editors) is reported as a modification of the file. A
// recursive watch of a folder monitors every folder below it, following new folders as
// they appear and dropping removed ones.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillora {

struct WatchChange {
  std::string type;
  std::vector<std::string> paths;
  bool operator==(const WatchChange&) const = default;
};

class WatchRegistry {
 public:
  using Deliver = std::function<void(uint64_t id, const std::vector<WatchChange>& changes)>;

  // Monitors and timers run on `context` (the thread-default context when null); every
  // method must be called on the thread that runs it.
  explicit WatchRegistry(Deliver deliver, GMainContext* context = nullptr);
  ~WatchRegistry();
  WatchRegistry(const WatchRegistry&) = delete;
  WatchRegistry& operator=(const WatchRegistry&) = delete;

  // Starts watching an existing path; returns its id, or nothing with `error` set.
  std::optional<uint64_t> add(const std::string& path, bool recursive, unsigned delay_ms, std::string& error);
  // Stops a watch; nothing more is delivered for it, also of changes already collected.
  void remove(uint64_t id);
  // Stops every watch (the page went away).
  void clear();
  size_t size() const { return watches_.size(); }

 private:
  class Watch;
  Deliver deliver_;
  GMainContext* context_;
  uint64_t next_id_ = 1;
  std::map<uint64_t, std::unique_ptr<Watch>> watches_;
};

}  // namespace quillora
