/*
 * Turns a URL path into an image reply for the page, or into a status with a plain-text reason.
 * The path is decoded first, then judged by the scope, and only then opened, so a refused path is
 * never opened here. Size and type are settled on the open descriptor, which moves into the reply
 * for streaming; on an earlier return its handle closes it.
 */
#include "services/asset.h"

#include <errno.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "policy/paths.h"

namespace quillora {

namespace {

// The image types of documents, by the lower-cased extension. Other files are judged by
// their content.
const char* image_type_by_extension(const std::string& path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {"png", "image/png"},   {"jpg", "image/jpeg"},     {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
      {"webp", "image/webp"}, {"svg", "image/svg+xml"},  {"bmp", "image/bmp"},   {"ico", "image/x-icon"},
      {"avif", "image/avif"}, {"apng", "image/apng"},    {"tif", "image/tiff"},  {"tiff", "image/tiff"},
  };
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/a.b/photo" has no extension and is judged
  // by content.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
  g_autofree char* ext = g_ascii_strdown(path.c_str() + dot + 1, -1);
  for (const auto& [name, type] : kTypes)
    if (g_strcmp0(ext, name) == 0) return type;
  return nullptr;
}

// Returns an empty string when the guess is not an image type, which the caller answers with 415.
std::string image_type_by_content(const std::string& path, const std::string& bytes) {
  g_autofree char* content_type = g_content_type_guess(
      path.c_str(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  g_autofree char* mime = content_type ? g_content_type_get_mime_type(content_type) : nullptr;
  if (mime && g_str_has_prefix(mime, "image/")) return mime;
  return {};
}

AssetResult failure(int status, std::string reason) {
  AssetResult r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = std::move(reason);
  return r;
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // The old descriptor is closed so that it does not leak; without the self check, a handle
  // assigned to itself would close the file it is meant to keep.
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) close(fd_);
}

AssetResult serve_asset(const std::string& uri_path, const FileScope& scope) {
  // The path travels as one encoded component after the URL's own "/".
  std::string encoded = uri_path.empty() || uri_path[0] != '/' ? uri_path : uri_path.substr(1);
  // "/%2Fpics%2Fa.png" loses its first slash and decodes to "/pics/a.png". An invalid escape
  // yields null and ends in the 400 below.
  g_autofree char* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
  if (!decoded || decoded[0] != '/') return failure(400, "Not an absolute file path");
  std::string path = path_from_page(decoded);

  if (!scope.allows(path)) return failure(403, FileScope::refusal(path));
  // Non-blocking open: a named pipe must not hold the worker until someone writes to it.
  FileHandle file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  // Type and size are read from the descriptor, not the name, so they describe the file that was
  // actually opened.
  struct stat st;
  if (file.get() < 0 || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (file.get() < 0 && errno == EACCES) return failure(403, "Cannot read " + path);
    return failure(404, "Not found: " + path);
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > kMaxAssetBytes)
    return failure(413, "Image too large: " + path + " (" + std::to_string(size / (1024 * 1024)) + " MB)");

  std::string type;
  if (const char* known = image_type_by_extension(path)) {
    type = known;
  } else {
    char head[4096];
    // pread leaves the file offset alone, so a later reader of this descriptor still starts at the
    // first byte.
    ssize_t n = pread(file.get(), head, sizeof head, 0);
    if (n < 0) return failure(403, "Cannot read " + path);
    type = image_type_by_content(path, std::string(head, static_cast<size_t>(n)));
  }
  if (type.empty()) return failure(415, "Not an image: " + path);
  AssetResult r;
  r.content_type = std::move(type);
  r.file = std::move(file);
  r.size = size;
  return r;
}

}  // namespace quillora
