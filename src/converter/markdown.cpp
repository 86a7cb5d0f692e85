#include "markdown.h"

#include <algorithm>

namespace quillora::markdown {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool is_ascii_punct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

bool is_word_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b >= 0x80;
}

void append_escaped_word(std::string& out, std::string_view w) {
  static constexpr std::string_view kSpecial = "\\*`[]<~_&";
  std::size_t i = 0;
  while (i < w.size()) {
    // Most text has nothing to escape: copy up to the next character that may need it.
    const std::size_t at = w.find_first_of(kSpecial, i);
    if (at == std::string_view::npos) {
      out.append(w.substr(i));
      return;
    }
    out.append(w.substr(i, at - i));
    const char c = w[at];
    switch (c) {
      case '_': {
        const bool before = at > 0 ? is_word_byte(w[at - 1]) : (!out.empty() && is_word_byte(out.back()));
        const bool after = at + 1 < w.size() && is_word_byte(w[at + 1]);
        if (!(before && after)) out += '\\';
        break;
      }
      case '&': {
        // Only where it would start a character reference.
        std::size_t k = at + 1;
        if (k < w.size() && w[k] == '#') ++k;
        const std::size_t name = k;
        while (k < w.size() && is_word_byte(w[k]) && static_cast<unsigned char>(w[k]) < 0x80) ++k;
        if (k > name && k < w.size() && w[k] == ';') out += '\\';
        break;
      }
      default:
        out += '\\';
        break;
    }
    out += c;
    i = at + 1;
  }
}

// White space never needs escaping and ends the '_' and '&' rules' look at neighbours just
// as a word boundary does, so whole text goes through the word escaping at once.
void append_escaped(std::string& out, std::string_view text) { append_escaped_word(out, text); }

void escape_line_start(std::string& line) {
  std::size_t lead = 0;
  while (lead < line.size() && lead < 3 && line[lead] == ' ') ++lead;
  if (lead >= line.size()) return;
  std::size_t end = lead;
  while (end < line.size() && !is_space(line[end])) ++end;
  const std::string_view w = std::string_view(line).substr(lead, end - lead);
  const char c = w[0];
  const bool run = w.find_first_not_of(c) == std::string_view::npos;
  if (c == '>' || ((c == '-' || c == '=' || c == '+') && run) || (c == '#' && run && w.size() <= 6)) {
    line.insert(lead, 1, '\\');
  } else if (c >= '0' && c <= '9') {
    std::size_t d = 0;
    while (d < w.size() && w[d] >= '0' && w[d] <= '9') ++d;
    if (d <= 9 && d + 1 == w.size() && (w[d] == '.' || w[d] == ')')) line.insert(lead + d, 1, '\\');
  }
}

void append_table_cell(std::string& out, std::string_view md) {
  for (std::size_t i = 0; i < md.size(); ++i) {
    const char c = md[i];
    if (c == '|') {
      out += "\\|";
    } else if (c == '\r' && i + 1 < md.size() && md[i + 1] == '\n') {
      continue;  // CR LF is one line break
    } else if (c == '\n' || c == '\r') {
      out += "<br>";
    } else {
      out += c;
    }
  }
}


// Drops trailing spaces and hard line breaks ("\\\n"): neither means anything at the end of
// a block, and a trailing backslash would be shown literally.
void trim_block_end(std::string& s) {
  for (;;) {
    if (!s.empty() && s.back() == ' ') {
      s.pop_back();
    } else if (s.size() >= 2 && s[s.size() - 1] == '\n' && s[s.size() - 2] == '\\') {
      s.resize(s.size() - 2);
    } else {
      return;
    }
  }
}

std::string_view trim_newlines(std::string_view s) {
  while (!s.empty() && (s.front() == '\n' || s.front() == ' ')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
  return s;
}

std::size_t longest_run(std::string_view s, char c) {
  std::size_t best = 0, run = 0;
  for (char x : s) {
    run = x == c ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

// A link or image destination: no spaces or line breaks, parentheses and angle brackets
// escaped so that the destination ends where it should.
std::string link_destination(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (char c : url) {
    switch (c) {
      case ' ': out += "%20"; break;
      case '\n': case '\r': case '\t': case '\f': break;
      case '<': out += "%3C"; break;
      case '>': out += "%3E"; break;
      case '(': case ')': case '\\': out += '\\'; out += c; break;
      default: out += c;
    }
  }
  return out;
}

std::string link_title(std::string_view title) {
  std::string out = " \"";
  bool space = false;
  for (char c : title) {
    if (is_space(c)) {
      space = true;
      continue;
    }
    if (space && out.size() > 2) out += ' ';
    space = false;
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}


}  // namespace quillora::markdown
