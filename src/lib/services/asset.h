// Local images for the page: the shell's handler of asset://localhost/<path> URLs calls
// serve_asset with the URL's path, which is the file's absolute path percent-encoded as one
// component ("/%2Fhome%2Fu%2F%E5%9B%BE%201.png").
#pragma once

#include <string>

#include "policy/scope.h"

namespace quillora {

struct AssetResult {
  int status = 200;          // 200, or 400 / 403 / 404 / 415 / 500
  std::string content_type;  // an image MIME type when status is 200
  std::string body;          // the file's bytes, or a one-line reason
};

// Serves a file inside the file scope, and only when it is an image (known by its name,
// or else by its content).
AssetResult serve_asset(const std::string& uri_path, const FileScope& scope);

}  // namespace quillora
