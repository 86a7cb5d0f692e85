#pragma once
// The Markdown output shared by the three converters: escaping of text so that it keeps its
// meaning as text, the one pipe-table writer, and the buffer stack a tree walk builds its
// Markdown in (Builder; the HTML converter's walk uses it).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "output_limits.h"

namespace quillora::markdown {

bool is_space(char c);        // ASCII white space as HTML and CommonMark know it
bool is_ascii_punct(char c);  // CommonMark's ASCII punctuation
bool is_word_byte(char c);    // a letter or digit; any byte of a non-ASCII character counts as one

// Appends one word of plain text (no white space in it), backslash-escaping the characters
// that would otherwise be read as inline syntax: \ * ` [ ] < ~, an '_' not inside a word,
// and an '&' that would start a character reference. The byte already at the end of `out`
// counts as the one before the word, for the '_' rule.
void append_escaped_word(std::string& out, std::string_view word);

// Appends plain text that may hold spaces; each word is escaped as above. Line feeds and
// other white space are kept as they are.
void append_escaped(std::string& out, std::string_view text);

// Escapes, in place, what would open a block when `line` (already inline-escaped) starts a
// line: a heading ("#" to "######" as the first word), a list item ("-", "+", "1." or "1)"
// alone), a block quote (">" anywhere at the start), a setext underline or thematic break (a
// first word made only of "-", "=" or "+"), or a code fence's tildes.
void escape_line_start(std::string& line);

// Appends inline Markdown made fit for a pipe-table cell: every '|' becomes "\|" (the table
// reads it as the cell's own character, also inside a code span) and a line break (LF, CR
// or CR LF) becomes "<br>".
void append_table_cell(std::string& out, std::string_view inline_markdown);

// One pipe table. `cell(r, c)` gives the inline Markdown of a cell (before the cell
// escaping above), called row by row, column by column, for c < width only; `align(c)` gives
// a column's delimiter ("---", ":---", ":---:", "---:"). Every row is written `width` cells
// wide, so no text falls outside the header's columns. With `has_header` false an empty
// header row goes above the first row. Returns false, leaving `out` as it was, when the
// table would pass kMaxOutputBytes.
template <class CellAt, class AlignAt>
bool append_pipe_table(std::string& out, std::size_t rows, std::size_t width, bool has_header, CellAt&& cell,
                       AlignAt&& align) {
  const std::size_t start = out.size();
  auto fits = [&] { return out.size() + width * 6 + 2 <= kMaxOutputBytes; };
  auto write_row = [&](std::size_t r, bool empty) {
    out += '|';
    for (std::size_t c = 0; c < width; ++c) {
      out += ' ';
      if (!empty) append_table_cell(out, cell(r, c));
      out += " |";
    }
    out += '\n';
  };
  if (width == 0 || rows == 0) return true;
  if (!fits()) return false;
  write_row(0, !has_header);
  out += '|';
  for (std::size_t c = 0; c < width; ++c) {
    out += ' ';
    out += align(c);
    out += " |";
  }
  out += '\n';
  for (std::size_t r = has_header ? 1 : 0; r < rows; ++r) {
    if (!fits()) {
      out.resize(start);
      return false;
    }
    write_row(r, false);
  }
  if (out.size() > kMaxOutputBytes) {
    out.resize(start);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Building Markdown from a walk over a document tree

// Drops trailing spaces and hard line breaks ("\\\n"): neither means anything at the end of
// a block, and a trailing backslash would be shown literally.
void trim_block_end(std::string& s);
// Without the line feeds and spaces at both ends.
std::string_view trim_newlines(std::string_view s);
// The longest run of `c` in `s`.
std::size_t longest_run(std::string_view s, char c);
// A link or image destination: no spaces or line breaks, parentheses and angle brackets
// escaped so that the destination ends where it should.
std::string link_destination(std::string_view url);
// A link or image title, quoted, with its white space collapsed.
std::string link_title(std::string_view title);

enum class BufferKind {
  Block,   // whole blocks, separated by blank lines
  Line,    // one line: breaks and blocks become spaces (headings, table cells)
  Inline,  // text wrapped by delimiters (emphasis, links, code spans)
  Code,    // literal text of a code block
};

struct Buffer {
  BufferKind kind;
  std::string text;
  bool list_item = false;
  bool table_cell = false;  // a pipe-table cell: a line break is kept as a line feed
  // The text ends with a closing emphasis delimiter after punctuation; a letter right after
  // it would keep the delimiter from closing, so a space goes between.
  bool after_delimiter = false;
};

// Markdown built in a stack of buffers, for a converter that walks a tree: a block
// container (the document, a list item, a block quote) collects whole blocks, a line
// container (heading, table cell) collects one line, and an inline container (emphasis,
// link, code span) collects the text that its delimiters wrap. The walker pushes a buffer
// when an element starts and, when it ends, pops it, wraps it and appends it to the one
// below. Text is white-space collapsed as a browser would show it and escaped so that it
// stays text.
class Builder {
 public:
  Builder() { buffers_.push_back({BufferKind::Block, {}, false, false, false}); }

  // The document's Markdown: the bottom buffer, trimmed, ending with one line feed.
  std::string finish() {
    std::string& out = buffers_.front().text;
    trim_block_end(out);
    const std::string_view body = trim_newlines(out);
    if (body.empty()) return {};
    std::string result(body);
    result += '\n';
    return result;
  }

  Buffer& top() { return buffers_.back(); }

  void push_buffer(BufferKind kind, bool list_item = false) { buffers_.push_back({kind, {}, list_item, false, false}); }

  std::string pop_buffer() {
    std::string text = std::move(buffers_.back().text);
    buffers_.pop_back();
    return text;
  }

  bool at_line_start() {
    const Buffer& b = top();
    return b.kind != BufferKind::Inline && (b.text.empty() || b.text.back() == '\n');
  }


  void space() {
    Buffer& b = top();
    b.after_delimiter = false;
    if (b.kind == BufferKind::Code) {
      b.text += ' ';
    } else if (b.kind == BufferKind::Inline) {
      if (b.text.empty() || (b.text.back() != ' ' && b.text.back() != '\n')) b.text += ' ';
    } else if (!b.text.empty() && b.text.back() != ' ' && b.text.back() != '\n') {
      b.text += ' ';
    }
  }

  void block_break(bool tight = false) {
    Buffer& b = top();
    if (b.kind != BufferKind::Block) {
      space();
      return;
    }
    trim_block_end(b.text);
    if (b.text.empty()) return;
    std::size_t newlines = 0;
    while (newlines < b.text.size() && b.text[b.text.size() - 1 - newlines] == '\n') ++newlines;
    for (std::size_t want = tight ? 1 : 2; newlines < want; ++newlines) b.text += '\n';
  }

  void hard_break() {
    if (code_block_depth_ > 0) {
      top().text += '\n';
      return;
    }
    if (top().table_cell && code_span_depth_ == 0) {
      // Becomes <br> when the table is written.
      std::string& s = top().text;
      while (!s.empty() && s.back() == ' ') s.pop_back();
      if (!s.empty() && s.back() != '\n') s += '\n';
      return;
    }
    if (line_depth_ > 0 || code_span_depth_ > 0 || top().kind == BufferKind::Line) {
      space();
      return;
    }
    if (at_line_start()) return;
    std::string& s = top().text;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    s += "\\\n";
  }

  // Text as a browser shows it: runs of white space collapse to one space.
  void text(std::string_view t) {
    if (code_block_depth_ > 0) {
      top().text += t;
      return;
    }
    std::size_t i = 0;
    while (i < t.size()) {
      if (is_space(t[i])) {
        while (i < t.size() && is_space(t[i])) ++i;
        space();
        continue;
      }
      std::size_t j = i;
      while (j < t.size() && !is_space(t[j])) ++j;
      if (code_span_depth_ > 0) top().text += t.substr(i, j - i);
      else word(t.substr(i, j - i));
      i = j;
    }
  }

  // One word of ordinary text, escaped where a character would otherwise be read as
  // Markdown syntax.
  void word(std::string_view w) {
    std::string& out = top().text;
    if (top().after_delimiter && is_word_byte(w[0])) out += ' ';
    top().after_delimiter = false;
    std::size_t i = 0;
    if (at_line_start()) {
      // What would open a block here: a heading ("#" to "######" alone), a list item ("-",
      // "+", "1." or "1)" alone), a block quote (">" anywhere), a setext underline or
      // thematic break (a run of "-" or "=").
      const char c = w[0];
      const bool run = w.find_first_not_of(c) == std::string_view::npos;
      if (c == '>' || ((c == '-' || c == '=' || c == '+') && run) || (c == '#' && run && w.size() <= 6)) {
        out += '\\';
        out += c;
        i = 1;
      } else if (c >= '0' && c <= '9') {
        std::size_t d = 0;
        while (d < w.size() && w[d] >= '0' && w[d] <= '9') ++d;
        if (d <= 9 && d + 1 == w.size() && (w[d] == '.' || w[d] == ')')) {
          out += w.substr(0, d);
          out += '\\';
          out += w[d];
          i = d + 1;
        }
      }
    }
    markdown::append_escaped_word(out, w.substr(i));
  }

  // Appends finished Markdown (already escaped) as inline content of the current buffer,
  // keeping the white space it had at its edges as collapsible spaces.
  void inline_piece(std::string_view piece, bool lead_space, bool trail_space) {
    if (lead_space) space();
    top().after_delimiter = false;
    top().text += piece;
    if (trail_space) space();
  }

  // Splits inline content into its leading space, core and trailing space.
  static void split_edges(std::string& s, bool& lead, bool& trail) {
    lead = !s.empty() && s.front() == ' ';
    trail = false;
    while (!s.empty() && (s.back() == ' ' || (s.size() >= 2 && s[s.size() - 2] == '\\' && s.back() == '\n'))) {
      trail = true;
      s.resize(s.back() == ' ' ? s.size() - 1 : s.size() - 2);
    }
    if (lead) s.erase(0, s.find_first_not_of(' '));
  }

 protected:
  std::vector<Buffer> buffers_;
  // Open headings and table cells, code blocks and code spans around the current position.
  int line_depth_ = 0, code_block_depth_ = 0, code_span_depth_ = 0;
};

}  // namespace quillora::markdown
