/*
 * Handles text as raw UTF-8 bytes, without building code points. The functions share no state; the
 * one internal link is trim_white_space, which asks space_at about both ends of its input. Mind
 * the opposite meanings of the returned optionals: an empty one is success from utf8_fault but
 * failure from parse_unsigned.
 */
#include "text.h"

#include <cstdio>

namespace quillora::text {

std::optional<std::string> utf8_fault(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  auto describe = [&](const char* what, std::size_t at) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s 0x%02X at offset %zu", what, static_cast<unsigned>(p[at]), at);
    return std::string(buf);
  };
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    // Only the second byte's range depends on the lead byte; later bytes use 0x80 to 0xBF. For
    // example, E0 80 80 fails because 0x80 is below the 0xA0 set for E0.
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;       // no overlong forms
      else if (c == 0xED) hi = 0x9F;  // no UTF-16 surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      else if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      // Reached by stray continuation bytes, by C0 and C1, which could only start overlong forms,
      // and by F5 and above.
      return describe("invalid byte", i);
    }
    for (std::size_t k = 1; k < len; ++k) {
      // Checked byte by byte, so a wrong byte is reported before a missing one: E2 41 at the end
      // of the input is invalid, while E2 82 is incomplete. Both give the offset of the lead byte.
      if (i + k >= n) return describe("incomplete sequence starting with", i);
      const unsigned char b = p[i + k];
      const unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
      if (b < min || b > max) return describe("invalid sequence starting with", i);
    }
    i += len;
  }
  return std::nullopt;
}

namespace {

// Length of the White_Space character that starts at s[i], or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  // The caller must pass i below s.size(), since b(0) is read unconditionally; longer matches are
  // tried only when enough bytes are left.
  const std::size_t left = s.size() - i;
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (left >= 2 && c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;  // U+0085, U+00A0
  if (left < 3) return 0;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b(1) == 0x80) {
    const unsigned char d = b(2);
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;  // U+2000-200A, 2028, 2029, 202F
  }
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t len = space_at(s, begin);
    if (len == 0) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t len = 0;
    // Looks for a character that starts k bytes back and is exactly k long. With "a" then C2 A0, k
    // = 1 sees a lone A0 and finds nothing, then k = 2 matches. Stopping at begin keeps the scan
    // out of what the first loop removed.
    for (std::size_t k = 1; k <= 3 && k <= end - begin && len == 0; ++k) {
      if (space_at(s.substr(0, end), end - k) == k) len = k;
    }
    if (len == 0) break;
    end -= len;
  }
  // The result points into the caller's storage, so it must not outlive it.
  return s.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // Covers a lone "+" as well as empty input.
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace quillora::text
