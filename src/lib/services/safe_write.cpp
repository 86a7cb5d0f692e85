#include "services/safe_write.h"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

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
  std::string temp = std::string(dir) + "/" + std::string(exists ? kReplacePrefix : kCreatePrefix) + "XXXXXX";
  // A new file gets the usual permissions under the umask; an existing one keeps its own.
  int fd = g_mkstemp_full(temp.data(), O_WRONLY | O_CLOEXEC, static_cast<int>(mode));
  if (fd < 0) return failure(errno);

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
