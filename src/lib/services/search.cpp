#include "services/search.h"

#include <fcntl.h>
#include <glib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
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

// Lower-cases 8 ASCII bytes at once: a byte gets 0x20 added when it lies in 'A'..'Z'.
// Adding 0x3F sets a byte's top bit from 'A' on, adding 0x25 from 'Z' + 1 on; ASCII bytes
// never carry into their neighbours.
inline uint64_t lower_ascii8(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  uint64_t upper = ((x + 0x3F * kOnes) ^ (x + 0x25 * kOnes)) & (0x80 * kOnes);
  return x | (upper >> 2);
}

void lower_into(std::string_view text, std::string& out) {
  // No character's lower case takes more than one and a half times its bytes (the dotted
  // capital I: 2 -> 3), so the buffer rarely has to grow.
  out.resize(text.size() + text.size() / 2 + 8);
  const char* begin = text.data();
  const char* end = begin + text.size();
  const char* s = begin;
  char* d = out.data();
  auto room = [&](size_t n) {
    size_t at = static_cast<size_t>(d - out.data());
    if (out.size() - at < n) {
      out.resize(out.size() * 2 + n);
      d = out.data() + at;
    }
  };
  while (s < end) {
    room(static_cast<size_t>(end - s) + 8);
    while (end - s >= 8) {
      uint64_t x;
      memcpy(&x, s, 8);
      if (x & 0x8080808080808080ull) break;
      x = lower_ascii8(x);
      memcpy(d, &x, 8);
      s += 8;
      d += 8;
    }
    if (s >= end) break;
    unsigned char byte = static_cast<unsigned char>(*s);
    if (byte < 0x80) {
      *d++ = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
      ++s;
      continue;
    }
    const char* next = g_utf8_next_char(s);
    if (next > end) next = end;
    gunichar c = g_utf8_get_char(s);
    if (c == kCapitalDottedI) {
      memcpy(d, "i\xCC\x87", 3);  // i and U+0307 COMBINING DOT ABOVE
      d += 3;
    } else {
      gunichar lower = c == kCapitalSigma ? (ends_word(begin, s, end) ? 0x3C2 : 0x3C3) : g_unichar_tolower(c);
      if (lower == c) {
        memcpy(d, s, static_cast<size_t>(next - s));
        d += next - s;
      } else {
        d += g_unichar_to_utf8(lower, d);
      }
    }
    s = next;
  }
  out.resize(static_cast<size_t>(d - out.data()));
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

// Finds an ASCII needle in text without regard to ASCII case. Bytes of other characters
// never equal an ASCII byte, so what it finds is what the lower-case text would hold, unless
// a character's lower case is itself ASCII (see lowers_into_ascii). Sixteen places are tried
// at once: where both the needle's first and last bytes could stand (compared with the case
// bit set, which may let a few other bytes through), the whole needle is compared.
class AsciiFinder {
 public:
  explicit AsciiFinder(std::string_view needle) : needle_(needle) {}

  size_t operator()(std::string_view hay, size_t from) const {
    const size_t n = needle_.size();
    if (n == 0) return from <= hay.size() ? from : std::string_view::npos;
    if (hay.size() < n) return std::string_view::npos;
    const auto* h = reinterpret_cast<const unsigned char*>(hay.data());
    const size_t end = hay.size() - n + 1;  // places a match may start
    size_t pos = from;
#ifdef __SSE2__
    const __m128i bit = _mm_set1_epi8(0x20);
    const __m128i first = _mm_set1_epi8(static_cast<char>(needle_[0] | 0x20));
    const __m128i last = _mm_set1_epi8(static_cast<char>(needle_[n - 1] | 0x20));
    for (; pos + 16 <= end; pos += 16) {
      __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + pos)), bit);
      __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + pos + n - 1)), bit);
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
      while (mask) {
        size_t at = pos + static_cast<size_t>(__builtin_ctz(mask));
        if (equal_folded(h + at)) return at;
        mask &= mask - 1;
      }
    }
#endif
    for (; pos < end; ++pos)
      if (equal_folded(h + pos)) return pos;
    return std::string_view::npos;
  }

 private:
  static unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
  bool equal_folded(const unsigned char* at) const {
    for (size_t i = 0; i < needle_.size(); ++i)
      if (lower(at[i]) != static_cast<unsigned char>(needle_[i])) return false;
    return true;
  }
  std::string_view needle_;
};

// Walks the matches `find` reports in `hay` (the text or its lower case: both hold the same
// line feeds) and reports the lines of `text` they lie on, at most one hit per line.
template <typename Find>
std::vector<LineHit> lines_of_matches(std::string_view text, std::string_view hay, const Find& find, size_t max_hits) {
  std::vector<LineHit> hits;
  size_t line = 1;
  size_t hay_at = 0;   // start of line `line` in the searched text
  size_t text_at = 0;  // and in the text itself
  while (hits.size() < max_hits && hay_at <= hay.size()) {
    size_t pos = find(hay, hay_at);
    if (pos == std::string_view::npos) break;
    for (size_t nl; (nl = hay.find('\n', hay_at)) != std::string_view::npos && nl < pos;) {
      hay_at = nl + 1;
      text_at = text.find('\n', text_at) + 1;
      ++line;
    }
    size_t text_end = text.find('\n', text_at);
    if (text_end == std::string_view::npos) text_end = text.size();
    hits.push_back({line, trim_and_cut(text.substr(text_at, text_end - text_at))});
    size_t hay_end = hay.find('\n', pos);
    if (hay_end == std::string_view::npos) break;
    hay_at = hay_end + 1;
    text_at = text_end + 1;
    ++line;
  }
  return hits;
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether the text holds a character whose lower case is ASCII and could meet the needle:
// the Kelvin sign (k) or the dotted capital I (i and a combining dot).
bool lowers_into_ascii(std::string_view text, std::string_view needle) {
  return (needle.find('k') != std::string_view::npos && text.find("\xE2\x84\xAA") != std::string_view::npos) ||
         (needle.find('i') != std::string_view::npos && text.find("\xC4\xB0") != std::string_view::npos);
}

// The matching lines of `text`; `lowered` is a buffer for its lower case, used only when the
// text must really be lower-cased.
std::vector<LineHit> find_lines_using(std::string_view text, std::string_view needle, std::string& lowered,
                                      size_t max_hits) {
  // No line holds a line feed, so a needle with one matches none.
  if (needle.find('\n') != std::string_view::npos || max_hits == 0) return {};
  if (is_ascii(needle) && !lowers_into_ascii(text, needle))
    return lines_of_matches(text, text, AsciiFinder(needle), max_hits);
  lower_into(text, lowered);
  auto find = [needle](std::string_view hay, size_t from) -> size_t {
    const void* at = memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
    return at ? static_cast<size_t>(static_cast<const char*>(at) - hay.data()) : std::string_view::npos;
  };
  return lines_of_matches(text, lowered, find, max_hits);
}

}  // namespace

std::string to_lower(std::string_view utf8) {
  std::string out;
  lower_into(utf8, out);
  return out;
}

std::vector<LineHit> find_lines(std::string_view text, std::string_view needle, size_t max_hits) {
  std::string lowered;
  return find_lines_using(text, needle, lowered, max_hits);
}

}  // namespace search

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Documents larger than this are not searched (the same limit as opening them).
constexpr off_t kMaxReadBytes = off_t{512} * 1024 * 1024;
// Reading buffers larger than this are given back after a search.
constexpr size_t kKeptBufferBytes = size_t{16} * 1024 * 1024;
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

// Reads the whole file into `buffer` (which only ever grows, so that reading file after file
// neither allocates nor clears memory) and returns its length, also when the file grew since
// its size was taken; nothing on failure.
std::optional<size_t> read_all(int fd, off_t size, std::string& buffer) {
  if (buffer.size() < static_cast<size_t>(size) + 1) buffer.resize(static_cast<size_t>(size) + 1);
  size_t got = 0;
  for (;;) {
    if (got == buffer.size()) {
      if (static_cast<off_t>(got) > kMaxReadBytes) return std::nullopt;
      buffer.resize(got * 2);
    }
    ssize_t n = read(fd, buffer.data() + got, buffer.size() - got);
    if (n == 0) return got;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    got += static_cast<size_t>(n);
  }
}

// Whether the text is valid UTF-8 without NUL bytes, as g_utf8_validate_len judges it, with
// runs of ASCII checked sixteen bytes at a time.
bool valid_utf8(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
      __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (_mm_movemask_epi8(block) | _mm_movemask_epi8(_mm_cmpeq_epi8(block, zero))) break;
      p += 16;
    }
    if (p >= end) break;
#endif
    auto lead = static_cast<unsigned char>(*p);
    if (lead == 0) return false;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (static_cast<size_t>(end - p) < len || !g_utf8_validate_len(p, len, nullptr)) return false;
    p += len;
  }
  return true;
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

// A conversion: its text, or null when the document could not be converted. Shared, so that a
// search thread keeps the text it reads while the other one makes room in the cache.
using Converted = std::shared_ptr<const std::string>;

class ConversionCache {
 public:
  // The kept conversion of `path`, when the file is still the one that was converted.
  std::optional<Converted> find(const std::string& path, const Identity& id) const {
    auto it = entries_.find(path);
    if (it == entries_.end() || !(it->second.id == id)) return std::nullopt;
    return it->second.text;
  }
  void put(const std::string& path, const Identity& id, Converted text) {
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
    Converted text;
  };
  std::unordered_map<std::string, Entry> entries_;
  std::deque<std::string> order_;
  size_t bytes_ = 0;
};

// What one search thread reads and matches with; kept between searches so that reading file
// after file neither allocates nor clears memory.
struct Scratch {
  std::string bytes, lowered, valid;
  // The conversion being searched.
  Converted converted;
  // The real place of each folder of the search, resolved once.
  std::unordered_map<std::string, std::optional<std::string>> real_dirs;
};

// Lists at least this long are searched by two threads; shorter ones are not worth the second.
constexpr size_t kTwoThreadsFrom = 32;

struct SearchState {
  SearchState(FileScope& s, SearchConverter c) : scope(s), convert(std::move(c)) {}
  FileScope& scope;
  SearchConverter convert;
  // The number of the newest request; a run that no longer holds it stops.
  std::atomic<uint64_t> latest{0};
  SerialWorker worker;
  // The documents of the last request that named them; touched only on the main thread.
  std::shared_ptr<const std::vector<std::string>> paths;
  std::string list_id;
  // Conversions run one at a time, and the cache is shared by the search threads.
  std::mutex convert_mutex;
  ConversionCache cache;
  // One for the worker's thread, one for the thread that helps it.
  Scratch scratch[2];
};

// Opens a document for reading only when the scope allows it. The scope judges where a path
// really leads; a file that is not a link lies in its folder's real place, and the folders of
// one search are resolved once each. Links are judged the usual way.
int open_in_scope(const FileScope& scope, const std::string& path,
                  std::unordered_map<std::string, std::optional<std::string>>& real_dirs) {
  size_t cut = path.rfind('/');
  if (cut == std::string::npos) return -1;
  std::string name = path.substr(cut + 1);
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return -1;
  if (S_ISLNK(st.st_mode) || name.empty() || name == "." || name == "..") {
    if (scope.check(path)) return -1;
    return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  }
  if (!S_ISREG(st.st_mode)) return -1;
  auto [dir, fresh] = real_dirs.try_emplace(cut == 0 ? "/" : path.substr(0, cut));
  if (fresh) dir->second = resolve_path(dir->first);
  if (!dir->second) return -1;
  std::string real = *dir->second == "/" ? "/" + name : *dir->second + "/" + name;
  if (!scope.allows_real(real)) return -1;
  // Not followed if it has become a link since it was judged.
  return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
}

// The searchable text of an opened document, or nothing when it cannot be read. The text
// lives in `scratch` until the next document.
std::optional<std::string_view> document_text(SearchState& state, Scratch& scratch, const std::string& path, int fd) {
  Fd file(fd);
  scratch.converted.reset();
  struct stat st;
  if (file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxReadBytes) return std::nullopt;
  if (!is_markdown(path)) {
    Identity id{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    std::lock_guard lock(state.convert_mutex);
    if (auto kept = state.cache.find(path, id)) {
      scratch.converted = std::move(*kept);
    } else {
      std::optional<std::string> text;
      if (auto length = read_all(file.fd, st.st_size, scratch.bytes))
        text = state.convert(std::string_view(scratch.bytes.data(), *length), kind_of(path));
      if (text) scratch.converted = std::make_shared<const std::string>(std::move(*text));
      // Too large to keep: searched this once.
      if (!scratch.converted || scratch.converted->size() <= kMaxCachedBytes) state.cache.put(path, id, scratch.converted);
    }
    if (!scratch.converted) return std::nullopt;
    return std::string_view(*scratch.converted);
  }
  auto length = read_all(file.fd, st.st_size, scratch.bytes);
  if (!length) return std::nullopt;
  // The same text the document loader gets: without a byte-order mark, invalid sequences
  // replaced.
  std::string_view text(scratch.bytes.data(), *length);
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  if (valid_utf8(text)) return text;
  g_autofree char* made = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  scratch.valid = made;
  return std::string_view(scratch.valid);
}

Reply run_search(SearchState& state, uint64_t run, const std::vector<std::string>& paths, const std::string& needle) {
  // Each file's lines, by its index: the files are shared out between the threads as they
  // go, and the answer is put together in the list's order afterwards.
  std::vector<std::vector<search::LineHit>> found(paths.size());
  std::atomic<size_t> next{0};
  auto work = [&](Scratch& scratch) {
    scratch.real_dirs.clear();
    for (size_t i; (i = next.fetch_add(1)) < paths.size();) {
      if (state.latest.load() != run) return;
      const std::string& path = paths[i];
      auto text = document_text(state, scratch, path, open_in_scope(state.scope, path, scratch.real_dirs));
      if (text) found[i] = search::find_lines_using(*text, needle, scratch.lowered, search::kMaxLinesPerFile);
    }
  };
  if (paths.size() >= kTwoThreadsFrom) {
    // A failure on the helping thread is reported by this one, as a failure of its own would be.
    std::exception_ptr failed;
    {
      std::jthread helper([&] {
        try {
          work(state.scratch[1]);
        } catch (...) {
          failed = std::current_exception();
        }
      });
      work(state.scratch[0]);
    }
    if (failed) std::rethrow_exception(failed);
  } else {
    work(state.scratch[0]);
  }
  // A very large document must not keep its buffers alive between searches.
  for (auto& scratch : state.scratch) {
    scratch.converted.reset();
    for (auto* buffer : {&scratch.bytes, &scratch.lowered, &scratch.valid})
      if (buffer->size() > kKeptBufferBytes) std::string().swap(*buffer);
  }
  if (state.latest.load() != run) return Reply::json({{"superseded", true}});
  Json hits = Json::array();
  for (size_t i = 0; i < found.size(); ++i) {
    if (found[i].empty()) continue;
    Json rows = Json::array();
    for (auto& hit : found[i]) rows.push_back({{"line", hit.line}, {"text", std::move(hit.text)}});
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
    auto list_id = args.find("listId");
    if (needle == args.end() || !needle->is_string()) return respond(Reply::error("Missing argument: needle"));
    std::string id = list_id != args.end() && list_id->is_string() ? list_id->get<std::string>() : "";
    if (list != args.end()) {
      if (!list->is_array()) return respond(Reply::error("Expected paths as a list"));
      auto paths = std::make_shared<std::vector<std::string>>();
      paths->reserve(list->size());
      for (const auto& p : *list) {
        if (!p.is_string()) return respond(Reply::error("Expected paths as strings"));
        paths->push_back(path_from_page(p.get<std::string>()));
      }
      state->paths = std::move(paths);
      state->list_id = id;
    } else if (!state->paths || id.empty() || id != state->list_id) {
      // Not the list the page means (never sent, or replaced by another): it sends it again.
      return respond(Reply::json({{"listUnknown", true}}));
    }
    uint64_t run = ++state->latest;
    state->worker.post(
        [state, run, paths = state->paths, needle = needle->get<std::string>()] {
          return run_search(*state, run, *paths, needle);
        },
        std::move(respond));
  });
}

}  // namespace quillora
