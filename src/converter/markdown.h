#pragma once
// The Markdown output shared by the three converters: escaping of text so that it keeps its
// meaning as text, and the one pipe-table writer.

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

// Inline Markdown made fit for a pipe-table cell: every '|' becomes "\|" (the table reads it
// as the cell's own character, also inside a code span) and a line feed becomes "<br>".
std::string table_cell(std::string_view inline_markdown);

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
      if (!empty) out += table_cell(cell(r, c));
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

}  // namespace quillora::markdown
