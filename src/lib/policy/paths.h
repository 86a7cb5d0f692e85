// Path helpers shared by the access policy and the file services.
#pragma once

#include <optional>
#include <string>
#include <string_view>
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

// File names are bytes, the page's strings are Unicode. Paths cross the bridge as text in
// which every byte that is not part of valid UTF-8 stands for itself as a character of
// U+F780..U+F7FF (byte 0x80..0xFF); the characters of that range that a name really holds
// are written byte by byte the same way, so path_from_page(path_to_page(p)) == p for every
// path, and names that are valid UTF-8 (nearly all) cross unchanged.
std::string path_to_page(std::string_view bytes);
std::string path_from_page(std::string_view text);

}  // namespace quillora
