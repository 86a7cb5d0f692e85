// The access policy's file-system scope and URL scope.
//
// The scope is a list of allow patterns over absolute paths. A pattern is a sequence of
// components, each a literal name, "*" (any one name) or "**" (any number of names, none
// included). No wildcard matches a name that begins with "." (hidden files and folders);
// such a name must be spelled out literally. A file granted on its own is an exact pattern
// of literal names, so wildcard characters in its name ("a*[1]?.md") grant only that file.
//
// The scope starts with the home, Desktop, Documents and Downloads folders, each followed
// by "**", and grows while the application runs (files and folders chosen in dialogs or
// dropped on the window). Checks and additions are serialised by one lock.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

class FileScope {
 public:
  // Each non-empty folder is granted with everything below it ("<folder>/**").
  explicit FileScope(const std::vector<std::string>& start_folders);

  // The scope of the current user: home, Desktop, Documents and Downloads.
  static std::vector<std::string> user_start_folders();

  FileScope(const FileScope&) = delete;
  FileScope& operator=(const FileScope&) = delete;

  // Whether an absolute path lies inside the scope. The path is judged by where it really
  // leads: symbolic links are followed and "." / ".." removed; the part of a path that does
  // not exist yet (a file about to be written) is taken as given. Relative paths never pass.
  bool allows(const std::string& path) const;

  // The same judgement for a path already in its real form (absolute, no links, no "." or
  // ".."), which callers that resolved it themselves pass to save resolving it again.
  bool allows_real(const std::string& real_path) const;

  // Nothing when the path is allowed, otherwise the refusal message for the page.
  std::optional<std::string> check(const std::string& path) const;

  // Grants one file (a dialog choice, a dropped file): that exact path only.
  void allow_file(const std::string& path);

  // Grants a folder: itself and its direct entries ("*"), or with `recursive` everything
  // below it at any depth ("**").
  void allow_dir(const std::string& path, bool recursive);

  static std::string refusal(const std::string& path);

 private:
  struct Segment {
    enum Kind { Literal, AnyName, AnyDepth } kind;
    std::string name;  // for Literal
  };
  using Pattern = std::vector<Segment>;

  static bool matches(const Pattern& pattern, size_t pi, const std::vector<std::string>& path, size_t ci);
  void add(const std::string& path, std::optional<Segment::Kind> tail);

  mutable std::mutex mutex_;
  std::vector<Pattern> patterns_;
};

// The opener's URL scope: http, https, mailto and tel (scheme compared without regard to
// case), nothing else.
bool url_allowed(std::string_view url);

}  // namespace quillora
