// Writing a file so that it is never left half-written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillora {

// Replaces the content of the file at `path` (absolute) with `bytes`, creating it when
// missing. The bytes go to a temporary file in the same folder, which is flushed to disk
// and renamed over the target, so readers see the old content or the new one, never a
// mix. Writing through a symbolic link replaces the link's target and keeps the link; an
// existing file keeps its permissions. On failure the old file is untouched, no temporary
// file is left behind, and the returned message says why ("Cannot write <path>: ...").
std::optional<std::string> write_file_atomically(const std::string& path, std::string_view bytes);

// How a temporary file of write_file_atomically is named, so that file watches can report
// its final rename as what it is: a change of the target (`replaces` true) or a new file.
struct SaveTempName {
  bool replaces;
};
std::optional<SaveTempName> parse_save_temp_name(std::string_view file_name);

}  // namespace quillora
