// quillora-convert FILE [--kind KIND]
//
// Converts one file the way the reader's convert_to_markdown command does, through the same
// entry: the Markdown goes to stdout; a failure prints its one-line message to stderr and
// exits with status 1. The kind defaults to the file's extension, lower-cased.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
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

  std::ifstream in(*path, std::ios::binary);
  if (!in) {
    std::cerr << "Cannot read " << *path << "\n";
    return 1;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::cerr << "Cannot read " << *path << "\n";
    return 1;
  }

  const quillora::ConvertOutcome outcome = quillora::convert_request(bytes, true, kind);
  if (!outcome.ok) {
    std::cerr << outcome.text << "\n";
    return 1;
  }
  std::fwrite(outcome.text.data(), 1, outcome.text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
