// quillora-convert FILE [--kind KIND]
//
// Converts one file the way the reader's convert_to_markdown command does, through the same
// entry: the Markdown goes to stdout; a failure prints its one-line message to stderr and
// exits with status 1. The kind defaults to the file's extension, lower-cased.

#include <cstdio>
#include <iostream>
#include <optional>
#include <filesystem>
#include <memory>
#include <string>

#include "convert.h"

namespace {

int usage() {
  std::cerr << "usage: quillora-convert FILE [--kind KIND]\n";
  return 2;
}

std::string extension_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> path, kind;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--kind") {
      if (++i >= argc) return usage();
      kind = argv[i];
    } else if (!path) {
      path = arg;
    } else {
      return usage();
    }
  }
  if (!path) return usage();
  if (!kind) kind = extension_of(*path);

  // Only regular files: a folder or a device would make the read fail half-way (or never end).
  std::error_code ec;
  if (!std::filesystem::is_regular_file(*path, ec)) {
    std::cerr << "Cannot read " << *path << ": not a regular file\n";
    return 1;
  }
  std::string bytes;
  {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path->c_str(), "rb"), &std::fclose);
    if (!file) {
      std::cerr << "Cannot read " << *path << "\n";
      return 1;
    }
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file.get())) > 0) bytes.append(buf, n);
    if (std::ferror(file.get())) {
      std::cerr << "Cannot read " << *path << "\n";
      return 1;
    }
  }

  const quillora::ConvertOutcome outcome = quillora::convert_request(bytes, true, kind);
  if (!outcome.ok) {
    std::cerr << outcome.text << "\n";
    return 1;
  }
  std::fwrite(outcome.text.data(), 1, outcome.text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
