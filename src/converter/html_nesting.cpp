/*
 * Walks HTML text tag by tag, without building a tree, and judges whether its nesting or attribute
 * counts are too costly to parse. html_page_shape jumps from one '<' to the next, passes over
 * comments and declarations, reads a tag's name and attributes, charges it for the current stack
 * height, and only then pops or pushes. The helpers match names without regard to ASCII case and
 * jump over raw text, so markup quoted in a script is not counted.
 */
#include "html_nesting.h"

#include <array>
#include <vector>

namespace quillora {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

template <std::size_t N>
bool one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  for (auto n : names) {
    if (same_name(name, n)) return true;
  }
  return false;
}

// Never on the stack of open elements.
constexpr std::array<std::string_view, 19> kVoid = {"area",  "base",   "br",       "col",   "embed",
                                                    "hr",    "img",    "input",    "keygen", "link",
                                                    "meta",  "param",  "source",   "track", "wbr",
                                                    "basefont", "bgsound", "frame", "image"};
// Closed by the parser when a sibling starts, so they do not pile up.
constexpr std::array<std::string_view, 22> kOptionalEnd = {
    "p",     "li",    "dt",    "dd",    "option",   "optgroup", "rb",   "rt",   "rtc",  "rp",   "tr",
    "td",    "th",    "thead", "tbody", "tfoot",    "colgroup", "caption", "html", "head", "body", "menuitem"};
// Their content is text up to the matching end tag.
constexpr std::array<std::string_view, 8> kRawText = {"script",  "style",    "textarea", "title",
                                                      "xmp",     "iframe",   "noembed",  "noframes"};

// Index just past the end tag "</name" ... ">" from `from`, or npos.
std::size_t skip_raw_text(std::string_view html, std::size_t from, std::string_view name) {
  for (std::size_t i = html.find("</", from); i != std::string_view::npos; i = html.find("</", i + 2)) {
    if (i + 2 + name.size() <= html.size() && same_name(html.substr(i + 2, name.size()), name)) {
      const std::size_t close = html.find('>', i);
      return close == std::string_view::npos ? close : close + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace

PageShape html_page_shape(std::string_view html) {
  struct Open {
    std::string_view name;
    bool foreign_root;
  };
  std::vector<Open> stack;
  // The sum grows with the square of the depth: for unclosed <div>s alone, tag k brings it to
  // k(k-1)/2, which first passes 100,000,000 + 100k at k = 14,243.
  unsigned long long work = 0, tags = 0;
  int foreign = 0;  // open <svg> and <math> elements: there "/>" really closes an element
  const std::size_t n = html.size();
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    // Tested before the general "<!" case because a comment may hold '>' and ends only at "-->".
    if (html.substr(i, 4) == "<!--") {
      i = html.find("-->", i + 4);
      if (i == std::string_view::npos) break;
      i += 3;
      continue;
    }
    if (i + 1 < n && (html[i + 1] == '!' || html[i + 1] == '?')) {
      i = html.find('>', i);
      if (i == std::string_view::npos) break;
      continue;
    }
    const bool end_tag = i + 1 < n && html[i + 1] == '/';
    std::size_t j = i + 1 + (end_tag ? 1 : 0);
    // A '<' with no letter after it, as in "a < b", is text; j is already past it, so the loop
    // moves on.
    if (j >= n || !is_alpha(html[j])) {
      i = j;
      continue;
    }
    const std::size_t name_start = j;
    while (j < n && !is_space(html[j]) && html[j] != '/' && html[j] != '>') ++j;
    const std::string_view name = html.substr(name_start, j - name_start);
    // Attributes, as the tokenizer reads them: a quoted value may hold '>'.
    bool self_closing = false;
    unsigned long long attributes = 0;
    while (j < n && html[j] != '>') {
      if (html[j] == '/') {
        // Only a slash directly before '>' counts. In <path d=x/> the unquoted value takes the
        // slash, so that tag is not self-closing.
        self_closing = j + 1 < n && html[j + 1] == '>';
        ++j;
        continue;
      }
      if (is_space(html[j])) {
        ++j;
        continue;
      }
      // Repeated names count too; the 10,000th attribute passes and the next one returns.
      if (++attributes > kMaxAttributesPerElement) return PageShape::TooManyAttributes;
      while (j < n && !is_space(html[j]) && html[j] != '/' && html[j] != '>' && html[j] != '=') ++j;
      while (j < n && is_space(html[j])) ++j;
      if (j < n && html[j] == '=') {
        ++j;
        while (j < n && is_space(html[j])) ++j;
        if (j < n && (html[j] == '"' || html[j] == '\'')) {
          const std::size_t close = html.find(html[j], j + 1);
          // An unclosed quote swallows the rest of the page; the tag is still counted, then the
          // search finds nothing more.
          j = close == std::string_view::npos ? n : close + 1;
        } else {
          while (j < n && !is_space(html[j]) && html[j] != '>') ++j;
        }
      }
    }
    i = j;

    ++tags;
    work += stack.size();
    // Must come before the end-tag scan below, which visits at most the height just added, so this
    // limit also bounds the scan's own time.
    if (work > kNestingWorkAllowance + kNestingWorkPerTag * tags) return PageShape::TooDeep;

    if (end_tag) {
      // The innermost match closes along with everything above it; an end tag that matches nothing
      // leaves the stack alone.
      for (std::size_t k = stack.size(); k-- > 0;) {
        if (same_name(stack[k].name, name)) {
          // With div, svg, g open, </div> drops all three, so foreign must fall back to 0 before
          // the resize discards the entries.
          for (std::size_t m = k; m < stack.size(); ++m) foreign -= stack[m].foreign_root ? 1 : 0;
          stack.resize(k);
          break;
        }
      }
      continue;
    }
    // Inside svg or math, names such as title and style hold ordinary markup, so their content is
    // still skimmed.
    if (foreign == 0 && one_of(name, kRawText)) {
      i = skip_raw_text(html, i, name);
      if (i == std::string_view::npos) break;
      continue;
    }
    if (foreign == 0 && same_name(name, "plaintext")) break;  // the rest is text
    const bool root = same_name(name, "svg") || same_name(name, "math");
    // Outside svg and math the slash in <div/> is ignored and the element stays open, while <svg/>
    // closes at once.
    if (one_of(name, kVoid) || one_of(name, kOptionalEnd) || (self_closing && (foreign > 0 || root))) continue;
    foreign += root ? 1 : 0;
    // The name is a view into html, so the stack copies no text.
    stack.push_back({name, root});
  }
  return PageShape::Fine;
}

}  // namespace quillora
