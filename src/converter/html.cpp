// HTML to Markdown.
//
// The page is parsed by gumbo into a tree, exactly as browsers build it, and the tree is
// walked once, depth first, with an explicit stack (no recursion, so nesting depth cannot
// exhaust the thread's stack). Element handlers write GitHub-flavoured Markdown:
//
//   h1-h6 -> ATX headings          p, div, section ... -> paragraphs separated by a blank line
//   ul/ol/li -> "- " / "N. " items, nested items indented under their parent's text
//   pre -> fenced code block, keeping a "language-x" / "lang-x" class as the info string
//   code, kbd, samp, tt -> code spans          strong/b, em/i, del/s -> **, *, ~~
//   a, img -> links and images with titles    blockquote -> "> " lines
//   table -> pipe table, first row as header  br -> hard line break, hr -> "---"
//
// head, script, style, template, form controls, embedded content and comments are left out.
// Text is white-space collapsed as a browser would render it, and Markdown characters that
// would change its meaning are backslash-escaped.
//
// This file is the tree walk: which element plays which role, and what each role writes when
// it starts and ends. The Markdown itself is built by markdown::Builder (markdown.h): its
// stack of buffers, white-space collapsing, escaping, and the pipe-table writer.

#include <gumbo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "converters.h"
#include "html_nesting.h"
#include "markdown.h"
#include "output_limits.h"
#include "text.h"

namespace quillora {

namespace {

// ---------------------------------------------------------------------------------------
// Parsing

void* gumbo_alloc(void*, size_t size) { return std::malloc(size); }
void gumbo_free(void*, void* ptr) { std::free(ptr); }

GumboOptions parse_options() {
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = gumbo_alloc;
  options.deallocator = gumbo_free;
  // Each recorded parse error copies the whole stack of open elements, which makes badly
  // nested pages quadratic in time and memory; the errors are not used.
  options.max_errors = 0;
  return options;
}

// gumbo frees its tree recursively, so a deep tree would overflow the stack. Before handing
// the tree back, every node is re-hung directly under the document (children vectors are
// emptied but kept, so gumbo still frees them), which leaves a tree two levels deep.
struct GumboOutputFree {
  void operator()(GumboOutput* output) const {
    GumboNode* document = output->document;
    std::vector<GumboNode*> all, pending;
    auto take_children = [&](GumboVector& children) {
      for (unsigned i = 0; i < children.length; ++i) pending.push_back(static_cast<GumboNode*>(children.data[i]));
      children.length = 0;
    };
    take_children(document->v.document.children);
    while (!pending.empty()) {
      GumboNode* node = pending.back();
      pending.pop_back();
      all.push_back(node);
      if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) take_children(node->v.element.children);
    }
    GumboVector& top = document->v.document.children;
    auto** flat = static_cast<void**>(std::malloc(std::max<std::size_t>(all.size(), 1) * sizeof(void*)));
    if (flat != nullptr) {
      std::free(top.data);
      std::copy(all.begin(), all.end(), flat);
      top.data = flat;
      top.length = top.capacity = static_cast<unsigned>(all.size());
    }
    // Without memory for the flat list the nodes are left unreachable rather than risk the
    // recursion; that can only happen when the process is out of memory anyway.
    const GumboOptions options = parse_options();
    gumbo_destroy_output(&options, output);
  }
};
using GumboOutputPtr = std::unique_ptr<GumboOutput, GumboOutputFree>;

const char* attribute(const GumboElement& element, const char* name) {
  const GumboAttribute* attr = gumbo_get_attribute(&element.attributes, name);
  return attr != nullptr ? attr->value : nullptr;
}

std::string_view attribute_or_empty(const GumboElement& element, const char* name) {
  const char* value = attribute(element, name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

// The info string of a code block: "language-x" or "lang-x" among the classes.
std::string_view code_language(std::string_view classes) {
  std::size_t i = 0;
  while (i < classes.size()) {
    while (i < classes.size() && markdown::is_space(classes[i])) ++i;
    std::size_t j = i;
    while (j < classes.size() && !markdown::is_space(classes[j])) ++j;
    const std::string_view token = classes.substr(i, j - i);
    for (std::string_view prefix : {std::string_view("language-"), std::string_view("lang-")}) {
      if (token.size() > prefix.size() && token.substr(0, prefix.size()) == prefix) {
        const std::string_view lang = token.substr(prefix.size());
        if (lang.find('`') == std::string_view::npos) return lang;
      }
    }
    i = j;
  }
  return {};
}

// ---------------------------------------------------------------------------------------
// The tree walk

using markdown::Buffer;
using markdown::BufferKind;
using markdown::is_ascii_punct;
using markdown::is_word_byte;
using markdown::link_destination;
using markdown::link_title;
using markdown::longest_run;
using markdown::trim_block_end;
using markdown::trim_newlines;

struct ListState {
  bool ordered;
  long long next_number;
};

struct TableState {
  bool active;  // false for a table nested where no pipe table can go; its cells become text
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> aligns;  // per column, from the first row
  std::string caption;
  // Per column, the last row index a rowspan above still covers (-1: none).
  std::vector<long long> covered_until;
  // The first row heads the table when it is in <thead> or made of <th> cells only;
  // otherwise an empty header row goes above it.
  bool first_row_in_head = false;
  bool first_row_all_th = true;
};

enum class Role {
  Transparent,  // only its children matter
  Block,        // a paragraph-like block
  Heading,
  List,
  ListItem,
  Quote,
  CodeBlock,
  CodeSpan,
  Emphasis,
  Link,
  Table,
  Caption,
  Row,
  Cell,
  Quote_q,
};

struct Frame {
  const GumboNode* node;
  unsigned next_child;
  Role role;
  const char* delimiter;  // for Emphasis
};

class HtmlWriter : public markdown::Builder {
 public:

  // Walks the tree under `root`; false when a table would grow the text past its limit.
  bool write(const GumboNode* root) {
    std::vector<Frame> stack;
    if (!enter(root, stack)) return true;
    while (!stack.empty() && !too_large_) {
      Frame& frame = stack.back();
      const GumboVector& children = frame.node->v.element.children;
      if (frame.next_child < children.length) {
        const auto* child = static_cast<const GumboNode*>(children.data[frame.next_child++]);
        enter(child, stack);
        continue;
      }
      const Frame done = frame;
      stack.pop_back();
      leave(done);
    }
    return !too_large_;
  }

 private:
  // ----- elements

  Role role_of(const GumboElement& el) const {
    if (el.tag_namespace == GUMBO_NAMESPACE_SVG) return Role::Transparent;  // skipped in enter()
    switch (el.tag) {
      case GUMBO_TAG_P: case GUMBO_TAG_DIV: case GUMBO_TAG_SECTION: case GUMBO_TAG_ARTICLE:
      case GUMBO_TAG_MAIN: case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER: case GUMBO_TAG_NAV:
      case GUMBO_TAG_ASIDE: case GUMBO_TAG_ADDRESS: case GUMBO_TAG_FIGURE: case GUMBO_TAG_FIGCAPTION:
      case GUMBO_TAG_DETAILS: case GUMBO_TAG_SUMMARY: case GUMBO_TAG_FIELDSET: case GUMBO_TAG_LEGEND:
      case GUMBO_TAG_FORM: case GUMBO_TAG_CENTER: case GUMBO_TAG_HGROUP:
      case GUMBO_TAG_DL: case GUMBO_TAG_DT: case GUMBO_TAG_DD: case GUMBO_TAG_BODY: case GUMBO_TAG_HTML:
      case GUMBO_TAG_LISTING: case GUMBO_TAG_PLAINTEXT: case GUMBO_TAG_XMP:
        return Role::Block;
      case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3:
      case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6:
        return Role::Heading;
      case GUMBO_TAG_UL: case GUMBO_TAG_OL: case GUMBO_TAG_MENU: case GUMBO_TAG_DIR:
        return Role::List;
      case GUMBO_TAG_LI: return Role::ListItem;
      case GUMBO_TAG_BLOCKQUOTE: return Role::Quote;
      case GUMBO_TAG_PRE: return Role::CodeBlock;
      case GUMBO_TAG_CODE: case GUMBO_TAG_KBD: case GUMBO_TAG_SAMP: case GUMBO_TAG_TT:
        return Role::CodeSpan;
      case GUMBO_TAG_STRONG: case GUMBO_TAG_B: case GUMBO_TAG_EM: case GUMBO_TAG_I:
      case GUMBO_TAG_CITE: case GUMBO_TAG_VAR: case GUMBO_TAG_DFN:
      case GUMBO_TAG_DEL: case GUMBO_TAG_S: case GUMBO_TAG_STRIKE:
        return Role::Emphasis;
      case GUMBO_TAG_A: return Role::Link;
      case GUMBO_TAG_TABLE: return Role::Table;
      case GUMBO_TAG_CAPTION: return Role::Caption;
      case GUMBO_TAG_TR: return Role::Row;
      case GUMBO_TAG_TD: case GUMBO_TAG_TH: return Role::Cell;
      case GUMBO_TAG_Q: return Role::Quote_q;
      default: return Role::Transparent;
    }
  }

  static bool skipped(const GumboElement& el) {
    if (el.tag_namespace == GUMBO_NAMESPACE_SVG) return true;
    switch (el.tag) {
      case GUMBO_TAG_HEAD: case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_TEMPLATE:
      case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_TITLE: case GUMBO_TAG_IFRAME: case GUMBO_TAG_OBJECT:
      case GUMBO_TAG_EMBED: case GUMBO_TAG_APPLET: case GUMBO_TAG_CANVAS: case GUMBO_TAG_AUDIO:
      case GUMBO_TAG_VIDEO: case GUMBO_TAG_MAP: case GUMBO_TAG_SELECT: case GUMBO_TAG_DATALIST:
      case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_INPUT: case GUMBO_TAG_BUTTON: case GUMBO_TAG_FRAMESET:
      case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_NOEMBED: case GUMBO_TAG_COLGROUP: case GUMBO_TAG_COL:
        return true;
      default:
        return false;
    }
  }

  // Handles a node arriving in the walk; elements whose children must be walked are pushed.
  bool enter(const GumboNode* node, std::vector<Frame>& stack) {
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_WHITESPACE:
        text(node->v.text.text);
        return false;
      case GUMBO_NODE_ELEMENT:
        break;
      default:
        return false;  // document, comments, template contents
    }
    const GumboElement& el = node->v.element;
    if (skipped(el)) return false;
    switch (el.tag) {
      case GUMBO_TAG_BR: hard_break(); return false;
      case GUMBO_TAG_WBR: return false;
      case GUMBO_TAG_HR:
        if (top().kind == BufferKind::Block && code_block_depth_ == 0) {
          block_break();
          top().text += "---";
          block_break();
        } else {
          space();
        }
        return false;
      case GUMBO_TAG_IMG: image(el); return false;
      default: break;
    }
    Frame frame{node, 0, role_of(el), nullptr};
    open(frame);
    stack.push_back(frame);
    return true;
  }

  void open(Frame& frame) {
    const GumboElement& el = frame.node->v.element;
    const bool literal = code_block_depth_ > 0 || code_span_depth_ > 0;
    if (literal && frame.role != Role::CodeBlock) {
      // Inside code everything is literal text; structure only separates words.
      if (frame.role != Role::Transparent && frame.role != Role::CodeSpan && frame.role != Role::Emphasis &&
          frame.role != Role::Link && code_span_depth_ > 0) {
        space();
      }
      frame.role = Role::Transparent;
      return;
    }
    switch (frame.role) {
      case Role::Transparent:
        break;
      case Role::Block:
        block_break();
        break;
      case Role::Heading:
        block_break();
        push_buffer(BufferKind::Line);
        ++line_depth_;
        break;
      case Role::List: {
        const bool in_item = top().list_item && top().kind == BufferKind::Block;
        block_break(in_item);
        long long start = 1;
        if (el.tag == GUMBO_TAG_OL) {
          if (const char* s = attribute(el, "start")) {
            start = std::strtoll(s, nullptr, 10);
            start = std::clamp<long long>(start, 0, 999'999'999);
          }
        }
        lists_.push_back({el.tag == GUMBO_TAG_OL, start});
        break;
      }
      case Role::ListItem:
        if (top().kind == BufferKind::Block && container_depth_ >= kMaxContainerDepth) {
          frame.role = Role::Block;  // too deep to indent further: a paragraph at this level
          block_break();
        } else if (top().kind == BufferKind::Block) {
          ++container_depth_;
          push_buffer(BufferKind::Block, true);
        } else {
          space();
          frame.role = Role::Transparent;
        }
        break;
      case Role::Quote:
        if (top().kind == BufferKind::Block && container_depth_ >= kMaxContainerDepth) {
          frame.role = Role::Block;
          block_break();
        } else if (top().kind == BufferKind::Block) {
          ++container_depth_;
          block_break();
          push_buffer(BufferKind::Block);
        } else {
          space();
          frame.role = Role::Transparent;
        }
        break;
      case Role::CodeBlock:
        if (literal) {
          frame.role = Role::Transparent;
          break;
        }
        if (top().kind == BufferKind::Block) {
          block_break();
          push_buffer(BufferKind::Code);
          ++code_block_depth_;
        } else {
          frame.role = Role::CodeSpan;  // a code block where only one line can go
          push_buffer(BufferKind::Inline);
          ++code_span_depth_;
        }
        break;
      case Role::CodeSpan:
        push_buffer(BufferKind::Inline);
        ++code_span_depth_;
        break;
      case Role::Emphasis: {
        int* depth = emphasis_depth(el.tag);
        if (*depth > 0) {
          frame.role = Role::Transparent;  // already inside the same emphasis
          break;
        }
        ++*depth;
        frame.delimiter = delimiter(el.tag);
        push_buffer(BufferKind::Inline);
        break;
      }
      case Role::Link:
        if (link_depth_ > 0) {
          frame.role = Role::Transparent;
          break;
        }
        ++link_depth_;
        push_buffer(BufferKind::Inline);
        break;
      case Role::Table:
        tables_.push_back({top().kind == BufferKind::Block, {}, {}, {}, {}, false, true});
        if (tables_.back().active) block_break();
        else space();
        break;
      case Role::Caption:
        if (!tables_.empty() && tables_.back().active) {
          push_buffer(BufferKind::Line);
          ++line_depth_;
        } else {
          frame.role = Role::Block;
          block_break();
        }
        break;
      case Role::Row:
        if (!tables_.empty() && tables_.back().active) {
          TableState& table = tables_.back();
          table.rows.emplace_back();
          const GumboNode* parent = frame.node->parent;
          if (table.rows.size() == 1 && parent != nullptr && parent->type == GUMBO_NODE_ELEMENT &&
              parent->v.element.tag == GUMBO_TAG_THEAD) {
            table.first_row_in_head = true;
          }
        } else {
          frame.role = Role::Transparent;
        }
        space();
        break;
      case Role::Cell:
        if (!tables_.empty() && tables_.back().active && line_depth_ == 0) {
          if (tables_.back().rows.empty()) tables_.back().rows.emplace_back();
          push_buffer(BufferKind::Line);
          top().table_cell = true;
          ++line_depth_;
        } else {
          frame.role = Role::Transparent;
          space();
        }
        break;
      case Role::Quote_q:
        text("\"");
        break;
    }
  }

  void leave(const Frame& frame) {
    const GumboElement& el = frame.node->v.element;
    switch (frame.role) {
      case Role::Transparent:
        break;
      case Role::Block:
        block_break();
        break;
      case Role::Heading: {
        --line_depth_;
        std::string content = pop_buffer();
        std::string body(trim_newlines(content));
        if (body.empty()) break;
        const int level = static_cast<int>(el.tag - GUMBO_TAG_H1) + 1;
        if (top().kind == BufferKind::Block) {
          // A last word of hash marks would be read as the heading's closing sequence.
          const auto last_space = body.find_last_of(' ');
          if (last_space != std::string::npos && body.find_first_not_of('#', last_space + 1) == std::string::npos) {
            body.insert(last_space + 1, 1, '\\');
          }
          block_break();
          top().text.append(static_cast<std::size_t>(level), '#');
          top().text += ' ';
          top().text += body;
          block_break();
        } else {
          inline_piece(body, true, true);
        }
        break;
      }
      case Role::List:
        lists_.pop_back();
        block_break();
        break;
      case Role::ListItem: {
        --container_depth_;
        std::string content = pop_buffer();
        trim_block_end(content);
        std::string marker = "-";
        if (!lists_.empty() && lists_.back().ordered) {
          marker = std::to_string(lists_.back().next_number) + ".";
          if (lists_.back().next_number < 999'999'999) ++lists_.back().next_number;
        }
        const std::string_view body = trim_newlines(content);
        if (body.empty()) break;  // an empty item shows nothing but its bullet
        if (!fits_with_prefix(body, marker.size() + 1)) break;
        std::string& out = top().text;
        trim_block_end(out);
        if (!out.empty() && out.back() != '\n') out += '\n';
        out.reserve(out.size() + body.size() +
                    (marker.size() + 1) * static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n') + 1));
        out += marker;
        const std::string indent(marker.size() + 1, ' ');
        std::size_t start = 0;
        bool first = true;
        while (start <= body.size()) {
          std::size_t end = body.find('\n', start);
          if (end == std::string_view::npos) end = body.size();
          const std::string_view line = body.substr(start, end - start);
          if (first) {
            out += ' ';
            out += line;
          } else if (!line.empty()) {
            out += indent;
            out += line;
          }
          out += '\n';
          first = false;
          start = end + 1;
        }
        break;
      }
      case Role::Quote: {
        --container_depth_;
        std::string content = pop_buffer();
        trim_block_end(content);
        const std::string_view body = trim_newlines(content);
        if (body.empty()) break;
        if (!fits_with_prefix(body, 2)) break;
        block_break();
        std::string& out = top().text;
        out.reserve(out.size() + body.size() + 2 * static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')) + 4);
        std::size_t start = 0;
        while (start <= body.size()) {
          std::size_t end = body.find('\n', start);
          if (end == std::string_view::npos) end = body.size();
          const std::string_view line = body.substr(start, end - start);
          out += line.empty() ? ">" : "> ";
          out += line;
          out += '\n';
          start = end + 1;
        }
        block_break();
        break;
      }
      case Role::CodeBlock: {
        --code_block_depth_;
        std::string content = pop_buffer();
        if (!content.empty() && content.back() != '\n') content += '\n';
        std::string_view lang = code_language(attribute_or_empty(el, "class"));
        if (lang.empty()) {
          // <pre><code class="language-x"> is the usual form.
          const GumboVector& children = el.children;
          for (unsigned i = 0; i < children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_CODE) {
              lang = code_language(attribute_or_empty(child->v.element, "class"));
              break;
            }
          }
        }
        const std::string fence(std::max<std::size_t>(3, longest_run(content, '`') + 1), '`');
        std::string& out = top().text;
        out += fence;
        out += lang;
        out += '\n';
        out += content;
        out += fence;
        block_break();
        break;
      }
      case Role::CodeSpan: {
        --code_span_depth_;
        std::string content = pop_buffer();
        bool lead, trail;
        split_edges(content, lead, trail);
        if (content.empty()) {
          if (lead || trail) space();
          break;
        }
        const std::string ticks(longest_run(content, '`') + 1, '`');
        const bool pad = content.front() == '`' || content.back() == '`';
        std::string piece = ticks;
        if (pad) piece += ' ';
        piece += content;
        if (pad) piece += ' ';
        piece += ticks;
        inline_piece(piece, lead, trail);
        break;
      }
      case Role::Emphasis: {
        --*emphasis_depth(el.tag);
        std::string content = pop_buffer();
        bool lead, trail;
        split_edges(content, lead, trail);
        if (content.empty()) {
          if (lead || trail) space();
          break;
        }
        // A delimiter touching punctuation on its inner side only works with white space or
        // punctuation on its outer side.
        const std::string& before = top().text;
        if (is_ascii_punct(content.front()) && !before.empty() && is_word_byte(before.back())) lead = true;
        inline_piece(std::string(frame.delimiter) + content + frame.delimiter, lead, trail);
        if (!trail && is_ascii_punct(content.back())) top().after_delimiter = true;
        break;
      }
      case Role::Link: {
        --link_depth_;
        std::string content = pop_buffer();
        bool lead, trail;
        split_edges(content, lead, trail);
        const char* href = attribute(el, "href");
        if (href == nullptr || *href == '\0' || content.empty()) {
          inline_piece(content, lead, trail);
          break;
        }
        std::string piece = "[" + content + "](" + link_destination(href);
        if (const char* title = attribute(el, "title"); title != nullptr && *title != '\0') piece += link_title(title);
        piece += ')';
        inline_piece(piece, lead, trail);
        break;
      }
      case Role::Table:
        finish_table();
        break;
      case Role::Caption: {
        --line_depth_;
        std::string content = pop_buffer();
        tables_.back().caption = std::string(trim_newlines(content));
        break;
      }
      case Role::Row:
        space();
        break;
      case Role::Cell: {
        --line_depth_;
        std::string content = pop_buffer();
        // '|' and line feeds are the table writer's to escape.
        std::string cell(trim_newlines(content));
        TableState& table = tables_.back();
        const long long row_index = static_cast<long long>(table.rows.size()) - 1;
        auto& row = table.rows.back();
        // Columns still taken by a cell spanning down from an earlier row stay empty here.
        while (row.size() < table.covered_until.size() && table.covered_until[row.size()] >= row_index) {
          row.emplace_back();
        }
        const bool first_row = row_index == 0;
        if (first_row && el.tag != GUMBO_TAG_TH) table.first_row_all_th = false;
        // The limits browsers apply to spans.
        long long colspan = 1, rowspan = 1;
        if (const char* v = attribute(el, "colspan")) colspan = std::clamp<long long>(std::strtoll(v, nullptr, 10), 1, 1000);
        if (const char* v = attribute(el, "rowspan")) rowspan = std::clamp<long long>(std::strtoll(v, nullptr, 10), 1, 65534);
        const std::string align = first_row ? alignment(el) : std::string();
        for (long long k = 0; k < colspan; ++k) {
          const std::size_t column = row.size();
          row.push_back(k == 0 ? std::move(cell) : std::string());
          if (first_row) {
            if (table.aligns.size() <= column) table.aligns.resize(column + 1, "---");
            table.aligns[column] = align;
          }
          if (rowspan > 1) {
            if (table.covered_until.size() <= column) table.covered_until.resize(column + 1, -1);
            table.covered_until[column] = row_index + rowspan - 1;
          }
        }
        break;
      }
      case Role::Quote_q:
        text("\"");
        break;
    }
  }

  void image(const GumboElement& el) {
    if (code_block_depth_ > 0 || code_span_depth_ > 0) return;
    const char* src = attribute(el, "src");
    if (src == nullptr || *src == '\0') return;
    push_buffer(BufferKind::Inline);
    text(attribute_or_empty(el, "alt"));
    std::string alt = pop_buffer();
    bool lead, trail;
    split_edges(alt, lead, trail);
    std::string piece = "![" + alt + "](" + link_destination(src);
    if (const char* title = attribute(el, "title"); title != nullptr && *title != '\0') piece += link_title(title);
    piece += ')';
    inline_piece(piece, false, false);
  }

  static std::string alignment(const GumboElement& el) {
    std::string align = text::ascii_lower(attribute_or_empty(el, "align"));
    const std::string style = text::ascii_lower(attribute_or_empty(el, "style"));
    if (const auto at = style.find("text-align"); at != std::string::npos) {
      const auto colon = style.find(':', at);
      if (colon != std::string::npos) {
        auto v = style.find_first_not_of(" \t", colon + 1);
        if (v != std::string::npos) align = style.substr(v, style.find_first_of("; \t", v) - v);
      }
    }
    if (align == "center") return ":---:";
    if (align == "right") return "---:";
    if (align == "left") return ":---";
    return "---";
  }

  void finish_table() {
    TableState table = std::move(tables_.back());
    tables_.pop_back();
    if (!table.active) {
      space();
      return;
    }
    std::erase_if(table.rows, [](const std::vector<std::string>& row) { return row.empty(); });
    std::size_t width = 0;
    std::uint64_t bytes = table.caption.size();
    for (const auto& row : table.rows) {
      width = std::max(width, row.size());
      for (const auto& cell : row) bytes += cell.size();
    }
    if (width == 0) {
      if (!table.caption.empty()) {
        block_break();
        top().text += table.caption;
      }
      block_break();
      return;
    }
    if (top().text.size() + bytes + (table.rows.size() + 1) * width * 6 > kMaxOutputBytes) {
      too_large_ = true;
      return;
    }
    table.aligns.resize(width, "---");
    block_break();
    std::string& out = top().text;
    if (!table.caption.empty()) {
      out += table.caption;
      block_break();
    }
    const bool has_head = table.first_row_in_head || table.first_row_all_th;
    // Without a head row the writer puts an empty one above the first row.
    const bool ok = markdown::append_pipe_table(
        out, table.rows.size(), width, has_head,
        [&](std::size_t r, std::size_t c) -> std::string_view {
          const auto& row = table.rows[r];
          return c < row.size() ? std::string_view(row[c]) : std::string_view();
        },
        [&](std::size_t c) -> std::string_view { return table.aligns[c]; });
    if (!ok) {
      too_large_ = true;
      return;
    }
    block_break();
  }

  int* emphasis_depth(GumboTag tag) {
    switch (tag) {
      case GUMBO_TAG_STRONG: case GUMBO_TAG_B: return &strong_depth_;
      case GUMBO_TAG_DEL: case GUMBO_TAG_S: case GUMBO_TAG_STRIKE: return &strike_depth_;
      default: return &em_depth_;
    }
  }

  static const char* delimiter(GumboTag tag) {
    switch (tag) {
      case GUMBO_TAG_STRONG: case GUMBO_TAG_B: return "**";
      case GUMBO_TAG_DEL: case GUMBO_TAG_S: case GUMBO_TAG_STRIKE: return "~~";
      default: return "*";
    }
  }

  // Whether `body`, each of its lines indented by `prefix` bytes, still fits the output
  // limit; sets too_large_ when not.
  bool fits_with_prefix(std::string_view body, std::size_t prefix) {
    const auto lines = static_cast<std::uint64_t>(std::count(body.begin(), body.end(), '\n')) + 1;
    if (top().text.size() + body.size() + lines * (prefix + 1) <= kMaxOutputBytes) return true;
    too_large_ = true;
    return false;
  }

  std::vector<ListState> lists_;
  std::vector<TableState> tables_;
  int link_depth_ = 0;
  int strong_depth_ = 0, em_depth_ = 0, strike_depth_ = 0;
  bool too_large_ = false;
  // Block quotes and list items open around the current position. Each level writes its
  // prefix on every line inside it again, so the levels are capped: deeper ones continue as
  // paragraphs at the deepest level (the renderer shows no more levels than that anyway).
  int container_depth_ = 0;
  static constexpr int kMaxContainerDepth = 10;
};

}  // namespace

ConvertOutcome html_to_markdown(std::string_view bytes) {
  if (auto fault = text::utf8_fault(bytes)) return {false, "Invalid UTF-8: " + *fault};
  switch (html_page_shape(bytes)) {
    case PageShape::Fine:
      break;
    case PageShape::TooDeep:
      return {false, "HTML conversion error: elements are nested too deeply to convert"};
    case PageShape::TooManyAttributes:
      return {false, "HTML conversion error: the page is too complex to convert (an element has more than " +
                         std::to_string(kMaxAttributesPerElement) + " attributes)"};
  }
  const GumboOptions options = parse_options();
  GumboOutputPtr output(gumbo_parse_with_options(&options, bytes.data(), bytes.size()));
  if (!output) return {false, "HTML conversion error: the page could not be parsed"};
  HtmlWriter writer;
  if (!writer.write(output->root)) {
    return {false, "HTML conversion error: the converted text would exceed " +
                       std::to_string(kMaxOutputBytes >> 20) + " MB"};
  }
  return {true, writer.finish()};
}

}  // namespace quillora
