// DOCX to Markdown.
//
// The main part is the one the package relationships (_rels/.rels) name as the office
// document, or word/document.xml when they name none; its footnotes and endnotes parts come
// from the main part's own relationships (or sit beside it under their usual names). Each
// part is read in one pass over its XML events.
//
// A paragraph is collected as a list of pieces (text with its bold/italic state, line
// breaks, note references) and written when it ends:
//   - paragraph styles "HeadingN" give ATX headings; numbered paragraphs give "1. " items
//     (the numbering definitions are not read; the renderer numbers them); "ListParagraph"
//     without numbering gives "- " items; code styles (SourceCode, HTMLPreformatted ...)
//     give fenced code blocks, consecutive code paragraphs sharing one block;
//   - adjacent runs with the same bold/italic state share one emphasis span, with white
//     space moved outside its markers; where CommonMark would not read the markers as meant
//     (inside a word, next to punctuation) the span is written with <strong>/<em> tags;
//   - w:tab is a space; w:br and w:cr are hard line breaks (a space in a heading, <br> in a
//     table cell); text is escaped so that it is never read as Markdown syntax;
//   - tables give pipe tables with the first row as header, every row as wide as the widest;
//     spanned columns (gridSpan) and grid offsets (gridBefore/gridAfter) give empty cells so
//     that every row stays aligned, and the continuation cells of a vertical merge (vMerge)
//     are the empty cells they are in the file; a table inside a cell is flattened into the
//     cell's text;
//   - footnote and endnote references give "[^N]", numbered in the order they are
//     referenced, with the definitions at the end.
// Images, fields' codes, deleted text and the fallback copies of alternate content are left
// out.

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "converters.h"
#include "markdown.h"
#include "output_limits.h"
#include "text.h"
#include "xml_reader.h"
#include "zip_archive.h"

namespace quillora {

namespace {

using markdown::is_ascii_punct;
using markdown::is_space;

// ---------------------------------------------------------------------------------------
// Inline content: pieces of a paragraph, and how they become Markdown

struct Piece {
  enum class Kind { Text, Break, Raw };  // Raw: Markdown written as it is (a note reference)
  Kind kind;
  std::string text;
  bool bold = false, italic = false;
};

enum class LineMode {
  Paragraph,  // a break is a hard line break
  Heading,    // a break is a space
  Cell,       // a break is a line feed, which the table writer turns into <br>
};

// White space in Unicode's sense (a no-break space too): CommonMark does not let an
// emphasis marker open before it or close after it.
bool all_space(std::string_view s) { return text::trim_white_space(s).empty(); }

// Adjacent text of the same state joins; white space carries no emphasis and moves outside
// the span it ended or started; white space at the ends of lines goes.
std::vector<Piece> normalise(std::vector<Piece> pieces) {
  std::vector<Piece> split;
  for (Piece& p : pieces) {
    if (p.kind != Piece::Kind::Text) {
      split.push_back(std::move(p));
      continue;
    }
    if (p.text.empty()) continue;
    if (all_space(p.text)) {
      split.push_back({Piece::Kind::Text, std::move(p.text)});
      continue;
    }
    const std::string_view core = text::trim_white_space(p.text);
    const std::size_t begin = static_cast<std::size_t>(core.data() - p.text.data());
    const std::size_t end = begin + core.size();
    if (begin > 0) split.push_back({Piece::Kind::Text, p.text.substr(0, begin)});
    split.push_back({Piece::Kind::Text, p.text.substr(begin, end - begin), p.bold, p.italic});
    if (end < p.text.size()) split.push_back({Piece::Kind::Text, p.text.substr(end)});
  }
  std::vector<Piece> merged;
  for (Piece& p : split) {
    if (p.kind == Piece::Kind::Text && !merged.empty() && merged.back().kind == Piece::Kind::Text &&
        merged.back().bold == p.bold && merged.back().italic == p.italic) {
      merged.back().text += p.text;
    } else {
      merged.push_back(std::move(p));
    }
  }
  // Trim at the paragraph's ends and around breaks.
  for (std::size_t i = 0; i < merged.size(); ++i) {
    Piece& p = merged[i];
    if (p.kind != Piece::Kind::Text || p.bold || p.italic) continue;
    const bool line_start = i == 0 || merged[i - 1].kind == Piece::Kind::Break;
    const bool line_end = i + 1 == merged.size() || merged[i + 1].kind == Piece::Kind::Break;
    if (line_start) p.text.erase(0, p.text.find_first_not_of(" \t\n\r\f"));
    if (line_end) {
      while (!p.text.empty() && is_space(p.text.back())) p.text.pop_back();
    }
  }
  std::erase_if(merged, [](const Piece& p) { return p.kind == Piece::Kind::Text && p.text.empty(); });
  // A break before all text or after it ends no line (and a hard break at the end of a
  // paragraph would show as a backslash).
  while (!merged.empty() && merged.back().kind == Piece::Kind::Break) merged.pop_back();
  const auto first_content =
      std::find_if(merged.begin(), merged.end(), [](const Piece& p) { return p.kind != Piece::Kind::Break; });
  merged.erase(merged.begin(), first_content);
  return merged;
}

// How CommonMark's flanking rules see the character next to a marker run: white space (also
// the edge of a line), punctuation, or anything else.
enum class Side { Blank, Punct, Word };

Side side_of(char32_t cp) {
  if (cp == 0 || cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == '\f' || cp == 0xA0 || cp == 0x1680 ||
      (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F || cp == 0x3000) {
    return Side::Blank;
  }
  if (cp < 0x80) return is_ascii_punct(static_cast<char>(cp)) ? Side::Punct : Side::Word;
  // The common punctuation and symbol blocks: Latin-1's, general punctuation, CJK's,
  // full-width forms.
  if ((cp >= 0xA1 && cp <= 0xBF) || cp == 0xD7 || cp == 0xF7 || (cp >= 0x2010 && cp <= 0x2027) ||
      (cp >= 0x2030 && cp <= 0x205E) || (cp >= 0x3001 && cp <= 0x303F) || (cp >= 0xFF01 && cp <= 0xFF0F) ||
      (cp >= 0xFF1A && cp <= 0xFF20)) {
    return Side::Punct;
  }
  return Side::Word;
}

// The first character of `s` (0 when empty); the text is valid UTF-8.
char32_t first_char(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return c;
  const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  if (s.size() < len) return 0xFFFD;
  char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (b(i) & 0x3F);
  return cp;
}

// The last character of `s` (0 when empty).
char32_t last_char(std::string_view s) {
  if (s.empty()) return 0;
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && s.size() - i < 4) --i;
  return first_char(s.substr(i));
}

bool left_flanking(Side before, Side after) {
  return after != Side::Blank && (after != Side::Punct || before != Side::Word);
}
bool right_flanking(Side before, Side after) {
  return before != Side::Blank && (before != Side::Punct || after != Side::Word);
}

// Writes one stretch of emphasised text pieces. With `tags` false the spans are marked with
// asterisks; the result is then only kept when every marker run opens or closes exactly as
// meant, given the text around the stretch (`before` ends where it starts; `after` starts
// where it ends; empty at the edge of a line).
std::optional<std::string> write_stretch(const std::vector<const Piece*>& stretch, bool tags, std::string_view before,
                                         std::string_view after) {
  std::string s;
  std::vector<char> open;  // 'b' and 'i', outermost first
  struct Run {
    std::size_t at, length;
    bool closes, opens;
  };
  std::vector<Run> runs;
  auto transition = [&](bool bold, bool italic) {
    const std::size_t at = s.size();
    // Close from the innermost out until what stays open is all still wanted.
    std::size_t keep = 0;
    while (keep < open.size() && (open[keep] == 'b' ? bold : italic)) ++keep;
    bool closes = false, opens = false;
    while (open.size() > keep) {
      const char k = open.back();
      open.pop_back();
      s += tags ? (k == 'b' ? "</strong>" : "</em>") : (k == 'b' ? "**" : "*");
      closes = true;
    }
    const bool has_bold = std::find(open.begin(), open.end(), 'b') != open.end();
    const bool has_italic = std::find(open.begin(), open.end(), 'i') != open.end();
    if (bold && !has_bold) {
      open.push_back('b');
      s += tags ? "<strong>" : "**";
      opens = true;
    }
    if (italic && !has_italic) {
      open.push_back('i');
      s += tags ? "<em>" : "*";
      opens = true;
    }
    if (s.size() > at) runs.push_back({at, s.size() - at, closes, opens});
  };
  for (const Piece* p : stretch) {
    transition(p->bold, p->italic);
    markdown::append_escaped(s, p->text);
  }
  transition(false, false);
  if (tags) return s;
  for (const Run& run : runs) {
    const std::string_view text = s;
    const Side prev = side_of(last_char(run.at == 0 ? before : text.substr(0, run.at)));
    const Side next = side_of(first_char(run.at + run.length >= s.size() ? after : text.substr(run.at + run.length)));
    const bool left = left_flanking(prev, next), right = right_flanking(prev, next);
    if (run.closes && run.opens) return std::nullopt;
    if (run.opens && (!left || right)) return std::nullopt;
    if (run.closes && (!right || left)) return std::nullopt;
  }
  return s;
}

// The Markdown of a paragraph's pieces (without block markers).
std::string write_inline(std::vector<Piece> raw, LineMode mode) {
  // Table cells are written without emphasis.
  if (mode == LineMode::Cell) {
    for (Piece& p : raw) p.bold = p.italic = false;
  }
  const std::vector<Piece> pieces = normalise(std::move(raw));
  // The text a piece starts with, for the flanking check of a stretch before it. (Escaping
  // puts a backslash before punctuation only, so the class of its first character holds.)
  auto text_after = [&](std::size_t i) -> std::string_view {
    if (i >= pieces.size() || pieces[i].kind == Piece::Kind::Break) return {};
    return pieces[i].text;
  };
  std::string out;
  std::size_t i = 0;
  while (i < pieces.size()) {
    const Piece& p = pieces[i];
    if (p.kind == Piece::Kind::Break) {
      out += mode == LineMode::Paragraph ? "\\\n" : mode == LineMode::Heading ? " " : "\n";
      ++i;
      continue;
    }
    if (p.kind == Piece::Kind::Raw) {
      out += p.text;
      ++i;
      continue;
    }
    if (!p.bold && !p.italic) {
      markdown::append_escaped(out, p.text);
      ++i;
      continue;
    }
    std::vector<const Piece*> stretch;
    while (i < pieces.size() && pieces[i].kind == Piece::Kind::Text && (pieces[i].bold || pieces[i].italic)) {
      stretch.push_back(&pieces[i++]);
    }
    const std::string_view before = out;
    const std::string_view after = text_after(i);
    std::optional<std::string> marked = write_stretch(stretch, false, before, after);
    out += marked ? *marked : *write_stretch(stretch, true, before, after);
  }
  if (mode == LineMode::Paragraph && out.find('\n') == std::string::npos) {
    markdown::escape_line_start(out);
  } else if (mode == LineMode::Paragraph) {
    // Every line keeps its text from being read as the start of a block.
    std::string escaped;
    std::size_t start = 0;
    while (start <= out.size()) {
      std::size_t end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      std::string line = out.substr(start, end - start);
      markdown::escape_line_start(line);
      escaped += line;
      if (end < out.size()) escaped += '\n';
      start = end + 1;
    }
    return escaped;
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// The part walker

bool is_code_style(std::string_view id) {
  const std::string lowered = text::ascii_lower(id);
  for (std::string_view name : {"sourcecode", "htmlpreformatted", "preformattedtext", "code", "plaintext",
                                "macrotext", "verbatim", "codeblock"}) {
    if (lowered == name) return true;
  }
  return false;
}

bool is_off(std::string_view value) { return value == "0" || value == "false" || value == "off"; }

struct Note {
  std::string markdown;
};
using NoteKey = std::pair<bool, std::string>;  // endnote?, id

struct Paragraph {
  std::vector<Piece> pieces;
  bool heading = false, list_item = false, numbered = false, code = false;
  int heading_level = 0;
};

struct Table {
  std::vector<std::vector<std::string>> rows;
  std::size_t grid_after = 0;
  bool in_cell = false;
  std::string cell;
  std::size_t span = 1;
};

class DocxWriter {
 public:
  // `notes` (may be null) resolves note references, numbering them in order of first use.
  explicit DocxWriter(const std::map<NoteKey, Note>* notes) : notes_(notes) {}

  void start(XmlReader& xml) {
    const std::string_view name = xml.local_name();
    const bool empty = xml.is_empty_element();
    if (skip_depth_ > 0) {
      if (!empty) ++skip_depth_;
      return;
    }
    if (name == "Fallback" || name == "rPrChange" || name == "pPrChange" || name == "footnotePr" ||
        name == "endnotePr") {
      if (!empty) skip_depth_ = 1;
      return;
    }
    if (name == "p") {
      paragraphs_.emplace_back();
      if (empty) end_paragraph();
    } else if (name == "r") {
      in_run_ = true;
      bold_ = italic_ = false;
    } else if (name == "t") {
      in_text_ = !empty && in_run_;
    } else if ((name == "b" || name == "i") && in_run_) {
      bool on = true;
      xml.for_each_attribute([&](std::string_view attr, std::string_view value) {
        if (attr == "val" && is_off(value)) on = false;
      });
      (name == "b" ? bold_ : italic_) = on;
    } else if (name == "rStyle" && in_run_) {
      xml.for_each_attribute([&](std::string_view attr, std::string_view value) {
        if (attr != "val") return;
        if (value == "Strong") bold_ = true;
        if (value == "Emphasis") italic_ = true;
      });
    } else if (name == "tab" && in_run_) {
      add_text(" ");
    } else if ((name == "br" || name == "cr") && in_run_ && !paragraphs_.empty()) {
      bool line = true;
      xml.for_each_attribute([&](std::string_view attr, std::string_view value) {
        if (attr == "type" && value != "textWrapping") line = false;
      });
      if (line) paragraphs_.back().pieces.push_back({Piece::Kind::Break, {}});
      else add_text(" ");
    } else if ((name == "footnoteReference" || name == "endnoteReference") && in_run_) {
      xml.for_each_attribute([&](std::string_view attr, std::string_view value) {
        if (attr == "id") note_reference(name == "endnoteReference", std::string(value));
      });
    } else if ((name == "footnote" || name == "endnote") && notes_ == nullptr) {
      note_id_.clear();
      xml.for_each_attribute([&](std::string_view attr, std::string_view value) {
        if (attr == "id") note_id_ = value;
      });
      out_.clear();
      code_.clear();
    } else if (name == "tc") {
      if (!tables_.empty()) {
        Table& t = tables_.back();
        t.in_cell = true;
        t.cell.clear();
        t.span = 1;
        if (t.rows.empty()) t.rows.emplace_back();
      }
    } else if (name == "tr") {
      if (!tables_.empty()) {
        tables_.back().rows.emplace_back();
        tables_.back().grid_after = 0;
      }
    } else if (name == "tbl") {
      if (tables_.empty()) flush_code();
      tables_.emplace_back();
    } else if (name == "gridSpan" || name == "gridBefore" || name == "gridAfter") {
      std::size_t count = 1;
      xml.for_each_attribute([&](std::string_view attr, std::string_view value) {
        if (attr == "val") count = static_cast<std::size_t>(text::parse_unsigned(value, kMaxColumns).value_or(1));
      });
      if (tables_.empty()) return;
      Table& t = tables_.back();
      if (t.rows.empty()) t.rows.emplace_back();
      if (name == "gridSpan") t.span = std::max<std::size_t>(count, 1);
      else if (name == "gridAfter") t.grid_after = count;
      else t.rows.back().resize(t.rows.back().size() + count);
    } else if (name == "numId") {
      xml.for_each_attribute([&](std::string_view attr, std::string_view value) {
        if (attr == "val" && value != "0" && !paragraphs_.empty()) {
          paragraphs_.back().numbered = true;
          paragraphs_.back().list_item = true;
        }
      });
    } else if (name == "pStyle" && !paragraphs_.empty()) {
      Paragraph& para = paragraphs_.back();
      xml.for_each_attribute([&](std::string_view attr, std::string_view value) {
        if (attr != "val") return;
        constexpr std::string_view kHeading = "Heading";
        if (value.size() > kHeading.size() && value.substr(0, kHeading.size()) == kHeading) {
          if (auto level = text::parse_unsigned(value.substr(kHeading.size()), 255)) {
            para.heading_level = *level < 6 ? static_cast<int>(*level) : 6;
            para.heading = true;
          }
        }
        if (value == "ListParagraph") para.list_item = true;
        if (is_code_style(value)) para.code = true;
      });
    }
  }

  void end(std::string_view name) {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return;
    }
    if (name == "t") {
      in_text_ = false;
    } else if (name == "r") {
      in_run_ = in_text_ = false;
      bold_ = italic_ = false;
    } else if (name == "p") {
      end_paragraph();
    } else if (name == "tc") {
      if (tables_.empty()) return;
      Table& t = tables_.back();
      std::string cell(text::trim_white_space(t.cell));
      std::vector<std::string>& row = t.rows.back();
      row.push_back(std::move(cell));
      row.resize(row.size() + t.span - 1);
      t.in_cell = false;
    } else if (name == "tr") {
      if (!tables_.empty()) {
        Table& t = tables_.back();
        t.rows.back().resize(t.rows.back().size() + t.grid_after);
      }
    } else if (name == "tbl") {
      end_table();
    } else if ((name == "footnote" || name == "endnote") && notes_ == nullptr) {
      flush_code();
      if (!note_id_.empty()) collected_[{name == "endnote", note_id_}].markdown = finish();
      out_.clear();
    }
  }

  void text(std::string_view s) {
    if (in_text_ && skip_depth_ == 0) add_text(s);
  }

  // The Markdown written so far, trimmed, with the note definitions at the end.
  std::string finish() {
    flush_code();
    std::string result(text::trim_white_space(out_));
    for (std::size_t n = 0; n < used_notes_.size(); ++n) {
      std::string_view body;
      if (notes_ != nullptr) {
        if (const auto found = notes_->find(used_notes_[n]); found != notes_->end()) body = found->second.markdown;
      }
      result += n == 0 ? "\n\n" : "\n";
      result += "[^" + std::to_string(n + 1) + "]: ";
      // Later lines of the definition are indented so they stay inside it.
      std::size_t start = 0;
      bool first = true;
      while (start <= body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view line = body.substr(start, end - start);
        if (!first) result += line.empty() ? "\n" : "\n    ";
        result += line;
        first = false;
        start = end + 1;
      }
    }
    return result;
  }

  std::map<NoteKey, Note> take_notes() { return std::move(collected_); }
  bool too_large() const { return too_large_; }

 private:
  static constexpr std::uint64_t kMaxColumns = 16384;

  void add_text(std::string_view s) {
    if (paragraphs_.empty()) return;
    std::vector<Piece>& pieces = paragraphs_.back().pieces;
    if (!pieces.empty() && pieces.back().kind == Piece::Kind::Text && pieces.back().bold == bold_ &&
        pieces.back().italic == italic_) {
      pieces.back().text += s;
    } else {
      pieces.push_back({Piece::Kind::Text, std::string(s), bold_, italic_});
    }
  }

  void note_reference(bool endnote, std::string id) {
    if (paragraphs_.empty() || notes_ == nullptr) return;
    NoteKey key{endnote, std::move(id)};
    auto at = std::find(used_notes_.begin(), used_notes_.end(), key);
    if (at == used_notes_.end()) {
      used_notes_.push_back(std::move(key));
      at = used_notes_.end() - 1;
    }
    paragraphs_.back().pieces.push_back(
        {Piece::Kind::Raw, "[^" + std::to_string(at - used_notes_.begin() + 1) + "]"});
  }

  bool in_cell() const { return !tables_.empty() && tables_.back().in_cell; }

  void flush_code() {
    if (code_.empty()) return;
    std::size_t longest = 0, run = 0;
    for (char c : code_) {
      run = c == '`' ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    const std::string fence(std::max<std::size_t>(3, longest + 1), '`');
    out_ += fence + "\n" + code_ + "\n" + fence + "\n\n";
    code_.clear();
  }

  void end_paragraph() {
    if (paragraphs_.empty()) return;
    Paragraph para = std::move(paragraphs_.back());
    paragraphs_.pop_back();
    if (in_cell()) {
      std::string& cell = tables_.back().cell;
      const std::string body = write_inline(para.pieces, LineMode::Cell);
      if (body.empty()) return;
      if (!cell.empty()) cell += ' ';
      cell += body;
      return;
    }
    if (para.code && !para.heading) {
      std::string line;
      for (const Piece& p : para.pieces) line += p.kind == Piece::Kind::Break ? std::string("\n") : p.text;
      if (!code_.empty()) code_ += '\n';
      code_ += line;
      return;
    }
    flush_code();
    const bool has_text = std::any_of(para.pieces.begin(), para.pieces.end(),
                                      [](const Piece& p) { return p.kind != Piece::Kind::Text || !p.text.empty(); });
    if (!has_text && !para.heading) return;
    if (para.heading) {
      std::string body = write_inline(para.pieces, LineMode::Heading);
      // A last word of hash marks would be read as the heading's closing sequence.
      const auto last_space = body.find_last_of(' ');
      if (last_space != std::string::npos && last_space + 1 < body.size() &&
          body.find_first_not_of('#', last_space + 1) == std::string::npos) {
        body.insert(last_space + 1, 1, '\\');
      }
      out_.append(static_cast<std::size_t>(para.heading_level), '#');
      out_ += ' ';
      out_ += body;
      out_ += "\n\n";
      return;
    }
    const std::string body = write_inline(para.pieces, LineMode::Paragraph);
    if (para.list_item) {
      out_ += para.numbered ? "1. " : "- ";
      out_ += body;
      out_ += '\n';
    } else {
      out_ += body;
      out_ += "\n\n";
    }
  }

  void end_table() {
    if (tables_.empty()) return;
    Table table = std::move(tables_.back());
    tables_.pop_back();
    std::erase_if(table.rows, [](const std::vector<std::string>& row) { return row.empty(); });
    if (!tables_.empty()) {
      // A table inside a cell: its text joins the cell's.
      Table& outer = tables_.back();
      for (const auto& row : table.rows) {
        for (const auto& cell : row) {
          if (cell.empty()) continue;
          if (!outer.cell.empty()) outer.cell += ' ';
          outer.cell += cell;
        }
      }
      return;
    }
    std::size_t width = 0;
    for (const auto& row : table.rows) width = std::max(width, row.size());
    const bool ok = markdown::append_pipe_table(
        out_, table.rows.size(), width, true,
        [&](std::size_t r, std::size_t c) -> std::string_view {
          return c < table.rows[r].size() ? std::string_view(table.rows[r][c]) : std::string_view();
        },
        [](std::size_t) { return "---"; });
    if (!ok) too_large_ = true;
    out_ += '\n';
  }

  const std::map<NoteKey, Note>* notes_;
  std::map<NoteKey, Note> collected_;
  std::vector<NoteKey> used_notes_;
  std::string note_id_;
  std::string out_, code_;
  std::vector<Paragraph> paragraphs_;
  std::vector<Table> tables_;
  int skip_depth_ = 0;
  bool in_run_ = false, in_text_ = false, bold_ = false, italic_ = false;
  bool too_large_ = false;
};

// Runs `writer` over a part; an empty optional when the XML is malformed (message in `error`).
bool walk(const std::string& part, DocxWriter& writer, std::string& error) {
  XmlReader xml(part);
  for (;;) {
    switch (xml.next()) {
      case XmlReader::Event::Start:
        writer.start(xml);
        break;
      case XmlReader::Event::End:
        writer.end(xml.local_name());
        break;
      case XmlReader::Event::Text:
        writer.text(xml.text());
        break;
      case XmlReader::Event::Error:
        error = "XML parse error: " + xml.error();
        return false;
      case XmlReader::Event::Eof:
        return true;
    }
  }
}

// ---------------------------------------------------------------------------------------
// Package relationships

struct Relationship {
  std::string type, target;
};

std::vector<Relationship> read_relationships(zip* archive, const std::string& name) {
  std::vector<Relationship> found;
  ZipEntryText part = read_zip_entry(archive, name);
  if (!part.ok) return found;
  XmlReader xml(part.text);
  for (auto event = xml.next(); event != XmlReader::Event::Eof && event != XmlReader::Event::Error;
       event = xml.next()) {
    if (event != XmlReader::Event::Start || xml.local_name() != "Relationship") continue;
    Relationship rel;
    bool external = false;
    xml.for_each_attribute([&](std::string_view attr, std::string_view value) {
      if (attr == "Type") rel.type = value;
      else if (attr == "Target") rel.target = value;
      else if (attr == "TargetMode") external = value == "External";
    });
    if (!external && !rel.target.empty()) found.push_back(std::move(rel));
  }
  return found;
}

bool type_is(std::string_view type, std::string_view last_segment) {
  return type.size() > last_segment.size() && type.substr(type.size() - last_segment.size()) == last_segment &&
         type[type.size() - last_segment.size() - 1] == '/';
}

// A relationship target as a member name: absolute targets from the package root, relative
// ones from the folder of the part that names them; "." and ".." segments resolved.
std::string resolve_target(std::string_view folder, std::string_view target) {
  std::string path = target.front() == '/' ? std::string(target.substr(1)) : std::string(folder) + std::string(target);
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string resolved;
  for (const auto& s : segments) resolved += (resolved.empty() ? "" : "/") + s;
  return resolved;
}

}  // namespace

ConvertOutcome docx_to_markdown(std::string_view bytes) {
  auto opened = open_zip(bytes);
  if (auto* err = std::get_if<std::string>(&opened)) return {false, "Not a valid docx: " + *err};
  auto& archive = std::get<ZipPtr>(opened);

  std::string main_name = "word/document.xml";
  for (const Relationship& rel : read_relationships(archive.get(), "_rels/.rels")) {
    if (type_is(rel.type, "officeDocument")) {
      const std::string named = resolve_target("", rel.target);
      if (!named.empty() && zip_has_member(archive.get(), named)) main_name = named;
      break;
    }
  }
  const std::size_t slash = main_name.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : main_name.substr(0, slash + 1);
  const std::string file = main_name.substr(folder.size());

  std::string footnotes_name = folder + "footnotes.xml", endnotes_name = folder + "endnotes.xml";
  for (const Relationship& rel : read_relationships(archive.get(), folder + "_rels/" + file + ".rels")) {
    if (type_is(rel.type, "footnotes")) footnotes_name = resolve_target(folder, rel.target);
    else if (type_is(rel.type, "endnotes")) endnotes_name = resolve_target(folder, rel.target);
  }

  ZipEntryText part = read_zip_entry(archive.get(), main_name);
  if (!part.ok) return {false, std::move(part.text)};

  // Notes are optional: a missing or malformed notes part leaves the references without text.
  std::map<NoteKey, Note> notes;
  for (const std::string& name : {footnotes_name, endnotes_name}) {
    if (!zip_has_member(archive.get(), name)) continue;
    ZipEntryText notes_part = read_zip_entry(archive.get(), name);
    if (!notes_part.ok) continue;
    DocxWriter collector(nullptr);
    std::string ignored;
    walk(notes_part.text, collector, ignored);
    notes.merge(collector.take_notes());
  }
  archive.reset();  // the parts are in memory now

  DocxWriter writer(&notes);
  std::string error;
  if (!walk(part.text, writer, error)) return {false, error};
  if (writer.too_large()) {
    return {false, "Document is too large to convert: more than " + std::to_string(kMaxOutputBytes >> 20) +
                       " MB of Markdown"};
  }
  return {true, writer.finish()};
}

}  // namespace quillora
