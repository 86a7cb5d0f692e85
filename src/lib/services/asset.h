// Local images for the page: the shell's handler of asset://localhost/<path> URLs calls
// serve_asset with the URL's path, which is the file's absolute path percent-encoded as one
// component ("/%2Fhome%2Fu%2F%E5%9B%BE%201.png").
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "policy/scope.h"

namespace quillora {

// Images larger than this are refused: a document referencing a huge file must not make the
// window read hundreds of megabytes.
inline constexpr std::uint64_t kMaxAssetBytes = std::uint64_t{64} * 1024 * 1024;

// An open file descriptor, closed when the owner goes away.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

struct AssetResult {
  int status = 200;          // 200, or 400 / 403 / 404 / 413 / 415 / 500
  std::string content_type;  // an image MIME type when status is 200
  std::string body;          // the one-line reason when status is not 200
  FileHandle file;           // when status is 200: the image, open at its start
  std::uint64_t size = 0;    // its size in bytes
};

// Opens a file inside the file scope, and only when it is an image (known by its name, or
// else by its first bytes) of at most kMaxAssetBytes. Touches the disk: call it off the
// main thread. The caller streams the bytes from `file`.
AssetResult serve_asset(const std::string& uri_path, const FileScope& scope);

}  // namespace quillora
