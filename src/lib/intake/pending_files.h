// Files handed to the application from outside the window: by the desktop (open-documents
// requests with file URIs) or by a second launch. They are queued until the page takes
// them, and announced to a page that listens with the event "open-files".
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/dispatcher.h"
#include "policy/scope.h"

namespace quillora {

// The process-wide queue of handed-over paths, in arrival order, duplicates kept. The lock
// is held only for an append or a take, so a path is either taken once or stays queued.
class PendingFiles {
 public:
  static PendingFiles& instance();

  void append(const std::vector<std::string>& paths);
  // Everything queued; the queue is left empty.
  std::vector<std::string> take_all();

 private:
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

// Local paths of the file URIs among `uris`; other URIs, and file URIs naming another host,
// are dropped. Nothing is checked on disk. Bytes that are not UTF-8 become U+FFFD.
std::vector<std::string> file_uris_to_paths(const std::vector<std::string>& uris);

// The files a second launch asks to open: of its arguments (the program path left out), in
// order, those naming an existing regular file, as absolute paths. A relative argument is
// taken relative to the second launch's own working directory `cwd`, where the user typed
// it; a file URI argument (a desktop launcher passing %U) counts as its path. Folders,
// missing paths and options naming no file are dropped.
std::vector<std::string> second_launch_files(const std::vector<std::string>& args, const std::string& cwd);

// Whether a path handed over on a command line is a document the window can open: nothing
// when it is, else the line that tells the user why not (a kind of file the window does not
// show, or a file outside the access scope, which only a dialog choice can grant).
std::optional<std::string> handed_file_refusal(const std::string& path, const FileScope& scope);

// Registers the command take_pending_opened_files: the whole queue as a JSON array of
// paths (possibly empty), leaving it empty.
void register_intake_command(Dispatcher& dispatcher, PendingFiles& pending = PendingFiles::instance());

}  // namespace quillora
