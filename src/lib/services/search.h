// Global search over the documents of the explorer folder, read and matched off the main
// thread.
//
//   search_files {paths?: [...], listId, needle}
//     -> {superseded: false, hits: [{index, lines: [{line, text}]}]} | {superseded: true}
//        | {listUnknown: true}
//
// `paths` are the folder's documents in the order the results must keep. They are kept
// under `listId`, and a request without them searches the kept list when it names the same
// id (a folder of thousands of documents is sent once, not on every keystroke); otherwise it
// answers {listUnknown: true} and the page sends the list again. `needle` is the query
// already lower-cased by the page (white space at its ends kept). Each document is read
// after it passes the file scope; Markdown is searched as read, other documents in the
// Markdown their converter makes. Its lines (split at each line feed) are compared in lower
// case and the first three that contain the needle are reported, each trimmed of white space
// and cut to 120 characters. Files that are refused, unreadable or fail to convert have no
// hits. `hits` lists only files with at least one line, by their index in `paths`.
//
// Files are read on a search thread of their own, so a search never waits behind saves and
// never holds them up; a long list is shared out, file by file, with a second thread, and the
// answer keeps the list's order. A newer request supersedes the older one: the older one stops
// before its next file and answers {superseded: true}. Conversions run one at a time and are
// kept by path, size, modification time and file identity, so a changed document is converted
// anew.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dispatcher.h"
#include "policy/scope.h"

namespace quillora {

// Converts a document's bytes of the given kind ("docx", "xlsx", "html", "htm") to Markdown:
// the text on success, nothing when the document cannot be converted.
using SearchConverter = std::function<std::optional<std::string>(std::string_view bytes, std::string_view kind)>;

void register_search_service(Dispatcher& dispatcher, FileScope& scope, SearchConverter convert);

// The matching of one document's text, exposed for tests.
namespace search {

inline constexpr size_t kMaxLinesPerFile = 3;
inline constexpr size_t kMaxLineChars = 120;

struct LineHit {
  size_t line;       // 1-based
  std::string text;  // trimmed, at most kMaxLineChars characters
  bool operator==(const LineHit&) const = default;
};

// The text in lower case, character by character as the page's toLowerCase does it (the
// dotted capital I becomes "i" and a combining dot; a capital sigma ending a word becomes
// the final sigma). Line feeds stay where they are.
std::string to_lower(std::string_view utf8);

// The first `max_hits` lines of `text` whose lower-case form contains `needle` (already in
// lower case). `text` must be valid UTF-8.
std::vector<LineHit> find_lines(std::string_view text, std::string_view needle, size_t max_hits = kMaxLinesPerFile);

}  // namespace search
}  // namespace quillora
