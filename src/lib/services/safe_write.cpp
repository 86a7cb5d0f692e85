#include "services/safe_write.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include <functional>

#include "policy/paths.h"

namespace quillora {

namespace {

constexpr std::string_view kReplacePrefix = ".quillora-save-";
constexpr std::string_view kCreatePrefix = ".quillora-new-";

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A temporary file untouched for this long and locked by nobody was left by a save that
// never finished (the process was killed); a live save holds its lock and keeps writing.
constexpr time_t kStaleAfterSeconds = 5;

// Removes temporary files of earlier saves in `dir` that were abandoned midway, so that
// killed saves do not pile up hidden copies of documents in the user's folders.
void remove_abandoned_temps(const std::string& dir) {
  GDir* listing = g_dir_open(dir.c_str(), 0, nullptr);
  if (!listing) return;
  std::vector<std::string> candidates;
  while (const char* name = g_dir_read_name(listing))
    if (parse_save_temp_name(name)) candidates.push_back(dir + "/" + name);
  g_dir_close(listing);
  const time_t now = time(nullptr);
  for (const auto& temp : candidates) {
    int fd = open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        now - st.st_mtime >= kStaleAfterSeconds && flock(fd, LOCK_EX | LOCK_NB) == 0)
      g_unlink(temp.c_str());
    close(fd);  // releases the lock
  }
}

bool read_all(int fd, std::string& out) {
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
}

bool replace_content(int fd, std::string_view bytes) {
  return lseek(fd, 0, SEEK_SET) == 0 && write_all(fd, bytes) && ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
}

// A file with several names (hard links) must keep being one file: a rename would give
// this name new content and leave the other names with the old. The content is replaced in
// place instead; space is reserved first so a full disk refuses the save before anything
// changes, and any later failure writes the old content back.
std::optional<std::string> write_in_place(const std::string& target, std::string_view bytes,
                                          const std::function<std::string(int)>& failure) {
  int fd = open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return failure(errno);
  std::string old;
  int err = 0;
  if (!read_all(fd, old)) err = errno;
  if (!err && bytes.size() > old.size() &&
      fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 && errno != EOPNOTSUPP)
    err = errno;
  if (!err && (!replace_content(fd, bytes) || fsync(fd) != 0)) {
    err = errno;
    if (replace_content(fd, old)) fsync(fd);
  }
  if (close(fd) != 0 && !err) err = errno;
  if (err) return failure(err);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> write_file_atomically(const std::string& path, std::string_view bytes) {
  auto failure = [&](int err) { return "Cannot write " + path + ": " + g_strerror(err); };

  // The rename must land on the file the path leads to, not on a link in front of it.
  std::string target = resolve_path(path).value_or(path);
  struct stat st;
  bool exists = stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return failure(EISDIR);
  if (exists && !S_ISREG(st.st_mode)) return "Cannot write " + path + ": not a regular file";
  // The rename would also replace a file the user made read-only; refuse as a write would.
  if (exists && access(target.c_str(), W_OK) != 0) return failure(errno);
  mode_t mode = exists ? (st.st_mode & 07777) : 0666;

  g_autofree char* dir = g_path_get_dirname(target.c_str());
  remove_abandoned_temps(dir);
  if (exists && st.st_nlink > 1) return write_in_place(target, bytes, failure);

  std::string temp = std::string(dir) + "/" + std::string(exists ? kReplacePrefix : kCreatePrefix) + "XXXXXX";
  // A new file gets the usual permissions under the umask; an existing one keeps its own.
  int fd = g_mkstemp_full(temp.data(), O_WRONLY | O_CLOEXEC, static_cast<int>(mode));
  if (fd < 0) return failure(errno);
  // Held until the rename: a save that is still running is never taken for an abandoned one.
  flock(fd, LOCK_EX);

  int err = 0;
  if (!write_all(fd, bytes)) err = errno;
  if (!err && exists && fchmod(fd, mode) != 0) err = errno;
  if (!err && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    g_unlink(temp.c_str());
    return failure(err);
  }
  return std::nullopt;
}

std::optional<SaveTempName> parse_save_temp_name(std::string_view name) {
  constexpr size_t kSuffix = 6;  // the random part
  for (auto [prefix, replaces] : {std::pair{kReplacePrefix, true}, std::pair{kCreatePrefix, false}})
    if (name.size() == prefix.size() + kSuffix && name.substr(0, prefix.size()) == prefix) return SaveTempName{replaces};
  return std::nullopt;
}

}  // namespace quillora
