#include "services/search.h"

#include <fcntl.h>
#include <glib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>

#include "policy/paths.h"
#include "services/serial_worker.h"

namespace quillora {
namespace search {
namespace {

constexpr gunichar kCapitalDottedI = 0x130;
constexpr gunichar kCapitalSigma = 0x3A3;

// Letters with case: upper, lower or title case.
bool is_cased(gunichar c) { return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c); }

// Characters a word's case looks through: marks, format characters, modifiers, and the
// apostrophes and dots that may stand inside a word.
bool is_case_ignorable(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
      return true;
    default:
      break;
  }
  switch (c) {
    case '\'': case '.': case ':': case 0xB7: case 0x387: case 0x5F4: case 0x2018: case 0x2019:
    case 0x2024: case 0x2027: case 0xFE13: case 0xFE52: case 0xFE55: case 0xFF07: case 0xFF0E: case 0xFF1A:
      return true;
    default:
      return false;
  }
}

// A capital sigma is written as the final sigma when a cased letter comes before it and none
// after it, looking through case-ignorable characters on both sides.
bool ends_word(const char* begin, const char* at, const char* end) {
  bool before = false;
  for (const char* p = at; p > begin;) {
    p = g_utf8_find_prev_char(begin, p);
    if (!p) break;
    gunichar c = g_utf8_get_char(p);
    if (is_case_ignorable(c)) continue;
    before = is_cased(c);
    break;
  }
  if (!before) return false;
  for (const char* p = g_utf8_next_char(at); p < end; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (is_case_ignorable(c)) continue;
    return !is_cased(c);
  }
  return true;
}

void append_char(std::string& out, gunichar c) {
  char buf[6];
  out.append(buf, static_cast<size_t>(g_unichar_to_utf8(c, buf)));
}

void lower_into(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size() + 16);
  const char* begin = text.data();
  const char* end = begin + text.size();
  const char* p = begin;
  while (p < end) {
    // Runs of ASCII, by far the most common case, are copied a byte at a time.
    const char* run = p;
    while (p < end && static_cast<unsigned char>(*p) < 0x80) ++p;
    if (p > run) {
      size_t at = out.size();
      out.append(run, static_cast<size_t>(p - run));
      for (char* q = out.data() + at; q < out.data() + out.size(); ++q)
        if (*q >= 'A' && *q <= 'Z') *q = static_cast<char>(*q + ('a' - 'A'));
    }
    if (p >= end) break;
    const char* next = g_utf8_next_char(p);
    if (next > end) next = end;
    gunichar c = g_utf8_get_char(p);
    if (c == kCapitalDottedI) {
      out += "i\xCC\x87";  // i and U+0307 COMBINING DOT ABOVE
    } else if (c == kCapitalSigma) {
      append_char(out, ends_word(begin, p, end) ? 0x3C2 : 0x3C3);
    } else {
      gunichar lower = g_unichar_tolower(c);
      if (lower == c)
        out.append(p, static_cast<size_t>(next - p));
      else
        append_char(out, lower);
    }
    p = next;
  }
}

// White space as the page's trim() removes it.
bool is_trimmed_space(gunichar c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string trim_and_cut(std::string_view line) {
  const char* begin = line.data();
  const char* end = begin + line.size();
  while (begin < end && is_trimmed_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* prev = g_utf8_find_prev_char(begin, end);
    if (!prev || !is_trimmed_space(g_utf8_get_char(prev))) break;
    end = prev;
  }
  const char* cut = begin;
  for (size_t n = 0; n < kMaxLineChars && cut < end; ++n) cut = g_utf8_next_char(cut);
  return std::string(begin, static_cast<size_t>(std::min(cut, end) - begin));
}

std::vector<LineHit> find_lines_in(std::string_view text, std::string_view lowered, std::string_view needle,
                                   size_t max_hits) {
  std::vector<LineHit> hits;
  // No line holds a line feed, so a needle with one matches none.
  if (needle.find('\n') != std::string_view::npos || max_hits == 0) return hits;
  size_t line = 1;
  size_t lower_at = 0;  // start of line `line` in the lower-case text
  size_t text_at = 0;   // and in the text itself
  while (hits.size() < max_hits && lower_at <= lowered.size()) {
    const void* found = memmem(lowered.data() + lower_at, lowered.size() - lower_at, needle.data(), needle.size());
    if (!found) break;
    size_t pos = static_cast<size_t>(static_cast<const char*>(found) - lowered.data());
    // Both texts hold the same line feeds; walk to the line of the match in each.
    for (size_t nl; (nl = lowered.find('\n', lower_at)) != std::string_view::npos && nl < pos;) {
      lower_at = nl + 1;
      text_at = text.find('\n', text_at) + 1;
      ++line;
    }
    size_t text_end = text.find('\n', text_at);
    if (text_end == std::string_view::npos) text_end = text.size();
    hits.push_back({line, trim_and_cut(text.substr(text_at, text_end - text_at))});
    size_t lower_end = lowered.find('\n', pos);
    if (lower_end == std::string_view::npos) break;
    lower_at = lower_end + 1;
    text_at = text_end + 1;
    ++line;
  }
  return hits;
}

}  // namespace

std::string to_lower(std::string_view utf8) {
  std::string out;
  lower_into(utf8, out);
  return out;
}

std::vector<LineHit> find_lines(std::string_view text, std::string_view needle, size_t max_hits) {
  std::string lowered;
  lower_into(text, lowered);
  return find_lines_in(text, lowered, needle, max_hits);
}

}  // namespace search

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Documents larger than this are not searched (the same limit as opening them).
constexpr off_t kMaxReadBytes = off_t{512} * 1024 * 1024;
// Converted text kept between searches, in bytes; the oldest conversions go first.
constexpr size_t kMaxCachedBytes = size_t{64} * 1024 * 1024;

bool is_markdown(const std::string& path) {
  auto ends = [&](std::string_view suffix) {
    return path.size() >= suffix.size() &&
           g_ascii_strncasecmp(path.c_str() + path.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
  };
  return ends(".md") || ends(".markdown");
}

std::string kind_of(const std::string& path) {
  size_t dot = path.rfind('.');
  std::string kind = dot == std::string::npos ? "" : path.substr(dot + 1);
  for (auto& c : kind) c = g_ascii_tolower(c);
  return kind;
}

// An open file, closed on every way out.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

bool read_all(int fd, off_t size, std::string& out) {
  out.clear();
  out.reserve(static_cast<size_t>(size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out.append(buffer, static_cast<size_t>(n));
    if (static_cast<off_t>(out.size()) > kMaxReadBytes) return false;
  }
}

// What a file was when it was converted: a different value means different content.
struct Identity {
  dev_t dev;
  ino_t ino;
  off_t size;
  time_t mtime_s;
  long mtime_ns;
  bool operator==(const Identity&) const = default;
};

class ConversionCache {
 public:
  // The kept conversion of `path`, when the file is still the one that was converted.
  const std::optional<std::string>* find(const std::string& path, const Identity& id) const {
    auto it = entries_.find(path);
    return it != entries_.end() && it->second.id == id ? &it->second.text : nullptr;
  }
  void put(const std::string& path, const Identity& id, std::optional<std::string> text) {
    drop(path);
    size_t size = text ? text->size() : 0;
    while (bytes_ + size > kMaxCachedBytes && !order_.empty()) {
      drop(order_.front());
    }
    entries_[path] = {id, std::move(text)};
    order_.push_back(path);
    bytes_ += size;
  }

 private:
  void drop(const std::string& path) {
    auto it = entries_.find(path);
    if (it == entries_.end()) return;
    bytes_ -= it->second.text ? it->second.text->size() : 0;
    entries_.erase(it);
    order_.erase(std::find(order_.begin(), order_.end(), path));
  }
  struct Entry {
    Identity id;
    std::optional<std::string> text;
  };
  std::unordered_map<std::string, Entry> entries_;
  std::deque<std::string> order_;
  size_t bytes_ = 0;
};

struct SearchState {
  SearchState(FileScope& s, SearchConverter c) : scope(s), convert(std::move(c)) {}
  FileScope& scope;
  SearchConverter convert;
  // The number of the newest request; a run that no longer holds it stops.
  std::atomic<uint64_t> latest{0};
  SerialWorker worker;
  // Touched only by the worker's single thread.
  ConversionCache cache;
  std::string bytes, lowered;
};

// The searchable text of one document, or nothing when it cannot be read.
std::optional<std::string_view> document_text(SearchState& state, const std::string& path, std::string& valid) {
  Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st;
  if (file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxReadBytes) return std::nullopt;
  if (!is_markdown(path)) {
    Identity id{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    if (auto kept = state.cache.find(path, id)) return *kept ? std::optional<std::string_view>(**kept) : std::nullopt;
    std::optional<std::string> text;
    if (read_all(file.fd, st.st_size, state.bytes)) text = state.convert(state.bytes, kind_of(path));
    if (text && text->size() > kMaxCachedBytes) {
      // Too large to keep: searched this once.
      valid = std::move(*text);
      return std::string_view(valid);
    }
    state.cache.put(path, id, std::move(text));
    auto kept = state.cache.find(path, id);
    return kept && *kept ? std::optional<std::string_view>(**kept) : std::nullopt;
  }
  if (!read_all(file.fd, st.st_size, state.bytes)) return std::nullopt;
  // The same text the document loader gets: without a byte-order mark, invalid sequences
  // replaced.
  std::string_view text(state.bytes);
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return text;
  g_autofree char* made = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  valid = made;
  return std::string_view(valid);
}

Reply run_search(SearchState& state, uint64_t run, const std::vector<std::string>& paths, const std::string& needle) {
  Json hits = Json::array();
  std::string valid;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (state.latest.load() != run) return Reply::json({{"superseded", true}});
    const std::string& path = paths[i];
    if (state.scope.check(path)) continue;
    auto text = document_text(state, path, valid);
    if (!text) continue;
    search::lower_into(*text, state.lowered);
    auto lines = search::find_lines_in(*text, state.lowered, needle, search::kMaxLinesPerFile);
    if (lines.empty()) continue;
    Json rows = Json::array();
    for (auto& hit : lines) rows.push_back({{"line", hit.line}, {"text", std::move(hit.text)}});
    hits.push_back({{"index", i}, {"lines", std::move(rows)}});
  }
  return Reply::json({{"superseded", false}, {"hits", std::move(hits)}});
}

}  // namespace

void register_search_service(Dispatcher& dispatcher, FileScope& scope, SearchConverter convert) {
  auto state = std::make_shared<SearchState>(scope, std::move(convert));
  dispatcher.add("search_files", [state](const Request& request, Responder respond) {
    Json args = request.json_args();
    if (args.is_discarded()) return respond(Reply::error("Expected JSON arguments"));
    auto needle = args.find("needle");
    auto list = args.find("paths");
    if (needle == args.end() || !needle->is_string()) return respond(Reply::error("Missing argument: needle"));
    if (list == args.end() || !list->is_array()) return respond(Reply::error("Missing argument: paths"));
    std::vector<std::string> paths;
    paths.reserve(list->size());
    for (const auto& p : *list) {
      if (!p.is_string()) return respond(Reply::error("Expected paths as strings"));
      paths.push_back(path_from_page(p.get<std::string>()));
    }
    uint64_t run = ++state->latest;
    state->worker.post(
        [state, run, paths = std::move(paths), needle = needle->get<std::string>()] {
          return run_search(*state, run, paths, needle);
        },
        std::move(respond));
  });
}

}  // namespace quillora
