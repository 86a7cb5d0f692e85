#include "policy/paths.h"

#include <glib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <deque>

namespace quillora {

namespace {

// The kernel's own limit for links followed while resolving one path.
constexpr int kMaxLinks = 40;

// Inserts at the front, in order, so that a link's target is walked before whatever followed the
// link.
void push_components(std::deque<std::string>& into, const std::string& path) {
  auto parts = path_components(path);
  into.insert(into.begin(), parts.begin(), parts.end());
}

std::optional<std::string> read_link(const std::string& path) {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    // readlink cuts a long target off without an error, so a completely filled buffer may hold
    // only part of it: the buffer is doubled and the link read again.
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::vector<std::string> path_components(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) out.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string join_components(const std::vector<std::string>& components) {
  if (components.empty()) return "/";
  std::string out;
  for (const auto& c : components) {
    out += '/';
    out += c;
  }
  return out;
}

std::string normalize_lexically(const std::string& path) {
  std::vector<std::string> out;
  for (auto& c : path_components(path)) {
    if (c == ".") continue;
    if (c == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(std::move(c));
  }
  return join_components(out);
}

std::optional<std::string> resolve_path(const std::string& path) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  std::deque<std::string> pending;
  push_components(pending, path);
  std::vector<std::string> resolved;
  int links = 0;
  while (!pending.empty()) {
    std::string component = std::move(pending.front());
    pending.pop_front();
    if (component == ".") continue;
    if (component == "..") {
      if (!resolved.empty()) resolved.pop_back();
      continue;
    }
    resolved.push_back(std::move(component));
    // Every step is looked up, also below a missing one: a ".." may lead back to folders
    // that exist, and a link there must still be followed.
    std::string candidate = join_components(resolved);
    struct stat st;
    if (lstat(candidate.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    // The count runs over the whole path, not per component; the 41st link ends the walk, which is
    // what stops links that lead back to each other.
    if (++links > kMaxLinks) return std::nullopt;
    auto target = read_link(candidate);
    if (!target) continue;  // vanished meanwhile: keep the name as given
    // The link's name gives way to its target, which counts from the link's folder unless it is
    // absolute. For /a/l/c with l -> ../b, resolved drops from {a, l} to {a}, pending becomes {..,
    // b, c}, and the result is /b/c.
    resolved.pop_back();
    if (!target->empty() && (*target)[0] == '/') resolved.clear();
    push_components(pending, *target);
  }
  return join_components(resolved);
}

namespace {

constexpr gunichar kByteBase = 0xF700;  // byte b (0x80..0xFF) travels as U+F700 + b

bool stands_for_byte(gunichar c) { return c >= kByteBase + 0x80 && c <= kByteBase + 0xFF; }

void append_char(std::string& out, gunichar c) {
  char buf[6];
  out.append(buf, static_cast<size_t>(g_unichar_to_utf8(c, buf)));
}

}  // namespace

std::string path_to_page(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      out += bytes[i++];
      continue;
    }
    const char* at = bytes.data() + i;
    gunichar c = g_utf8_get_char_validated(at, static_cast<gssize>(bytes.size() - i));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      append_char(out, kByteBase + byte);  // not UTF-8: the byte stands for itself
      ++i;
      continue;
    }
    const size_t len = static_cast<size_t>(g_utf8_next_char(at) - at);
    // A name that really holds U+F7E9 has the bytes EF 9F A9 and is sent as U+F7EF U+F79F U+F7A9.
    // Sent unchanged, it would come back as the single byte E9, a different name.
    if (stands_for_byte(c)) {
      for (size_t k = 0; k < len; ++k) append_char(out, kByteBase + static_cast<unsigned char>(bytes[i + k]));
    } else {
      out.append(at, len);
    }
    i += len;
  }
  return out;
}

std::string path_from_page(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char* at = text.data() + i;
    gunichar c = g_utf8_get_char_validated(at, static_cast<gssize>(text.size() - i));
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      out += text[i++];  // not text at all: kept as given
      continue;
    }
    const size_t len = static_cast<size_t>(g_utf8_next_char(at) - at);
    if (stands_for_byte(c)) out += static_cast<char>(c - kByteBase);
    else out.append(at, len);
    i += len;
  }
  return out;
}

}  // namespace quillora
