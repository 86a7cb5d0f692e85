#include "policy/scope.h"

#include <glib.h>
#include <limits.h>

#include "policy/paths.h"

namespace quillora {

namespace {

bool hidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// The system calls stop at a NUL byte while the check would judge the whole string, so a
// path holding one could pass the check and then reach somewhere else entirely.
bool holds_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

FileScope::FileScope(const std::vector<std::string>& start_folders) {
  for (const auto& folder : start_folders)
    if (!folder.empty()) add(folder, Segment::AnyDepth);
}

std::vector<std::string> FileScope::user_start_folders() {
  std::vector<std::string> folders{g_get_home_dir()};
  for (auto dir : {G_USER_DIRECTORY_DESKTOP, G_USER_DIRECTORY_DOCUMENTS, G_USER_DIRECTORY_DOWNLOAD}) {
    const char* path = g_get_user_special_dir(dir);
    if (path && *path) folders.emplace_back(path);
  }
  return folders;
}

void FileScope::add(const std::string& path, std::optional<Segment::Kind> tail) {
  if (path.empty() || path[0] != '/' || holds_nul(path)) return;
  // Checks compare where a path really leads, so a grant made through a linked folder is
  // kept in its resolved form as well; otherwise the very file just chosen would be refused.
  std::vector<std::string> forms{normalize_lexically(path)};
  if (auto real = resolve_path(path); real && *real != forms[0]) forms.push_back(*real);

  std::lock_guard lock(mutex_);
  for (const auto& form : forms) {
    Pattern pattern;
    for (auto& name : path_components(form)) pattern.push_back({Segment::Literal, std::move(name)});
    // "<folder>/*" does not reach the folder itself, so that one is granted on its own.
    if (tail == Segment::AnyName) patterns_.push_back(pattern);
    if (tail) pattern.push_back({*tail, {}});
    patterns_.push_back(std::move(pattern));
  }
}

void FileScope::allow_file(const std::string& path) { add(path, std::nullopt); }

void FileScope::allow_dir(const std::string& path, bool recursive) {
  add(path, recursive ? Segment::AnyDepth : Segment::AnyName);
}

bool FileScope::matches(const Pattern& pattern, size_t pi, const std::vector<std::string>& path, size_t ci) {
  for (; pi < pattern.size(); ++pi, ++ci) {
    const Segment& seg = pattern[pi];
    if (seg.kind == Segment::AnyDepth) {
      // "**" takes zero or more visible names, then the rest must match.
      for (size_t k = ci;; ++k) {
        if (matches(pattern, pi + 1, path, k)) return true;
        if (k == path.size() || hidden(path[k])) return false;
      }
    }
    if (ci == path.size()) return false;
    if (seg.kind == Segment::Literal && seg.name != path[ci]) return false;
    if (seg.kind == Segment::AnyName && hidden(path[ci])) return false;
  }
  return ci == path.size();
}

bool FileScope::allows(const std::string& path) const {
  if (path.empty() || path[0] != '/' || holds_nul(path)) return false;
  // The system refuses longer paths anyway; judging one would only cost time.
  if (path.size() > PATH_MAX) return false;
  // A path whose real form cannot be computed (a link loop) is judged as given.
  return allows_real(resolve_path(path).value_or(normalize_lexically(path)));
}

bool FileScope::allows_real(const std::string& real) const {
  if (real.empty() || real[0] != '/' || holds_nul(real)) return false;
  auto components = path_components(real);
  std::lock_guard lock(mutex_);
  for (const auto& pattern : patterns_)
    if (matches(pattern, 0, components, 0)) return true;
  return false;
}

std::optional<std::string> FileScope::check(const std::string& path) const {
  if (allows(path)) return std::nullopt;
  return refusal(path);
}

std::string FileScope::refusal(const std::string& path) {
  if (holds_nul(path)) return "Access denied: the path holds a NUL character";
  return "Access denied: " + path + " is outside the allowed folders";
}

bool url_allowed(std::string_view url) {
  std::string text(url);
  g_autofree char* scheme = g_uri_parse_scheme(text.c_str());
  if (!scheme) return false;
  for (const char* allowed : {"http", "https", "mailto", "tel"})
    if (g_ascii_strcasecmp(scheme, allowed) == 0) return true;
  return false;
}

}  // namespace quillora
