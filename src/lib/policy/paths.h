// Path helpers shared by the access policy and the file services.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillora {

// The components of an absolute path, without empty ones ("/a//b/" -> {"a", "b"}).
std::vector<std::string> path_components(const std::string& path);

// Joins components into an absolute path ({} -> "/").
std::string join_components(const std::vector<std::string>& components);

// Removes "." and ".." lexically, without looking at the disk ("/a/b/../c" -> "/a/c").
// ".." above the root stays at the root. Only meaningful for absolute paths.
std::string normalize_lexically(const std::string& path);

// Where an absolute path really leads: every existing component is resolved on disk
// (symbolic links followed, "." and ".." removed), and the part that does not exist yet
// is appended lexically. For an existing path this is its canonical form; for a new file it
// is the file's place in its canonical folder, so neither ".." nor a linked folder can hide
// where a write would land. Returns nothing for a relative path or a link loop.
std::optional<std::string> resolve_path(const std::string& path);

}  // namespace quillora
