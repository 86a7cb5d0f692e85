// HTML to Markdown: one case per element handler or escaping rule, as input and expected
// output side by side.

#include <gtest/gtest.h>

#include <string>

#include "convert.h"

namespace quillora {
namespace {

// Runs one page through the "html" converter and returns its text. The success check is non-fatal,
// so a failed conversion still returns its error message and the caller's comparison fails too,
// showing that message next to the expected Markdown.
std::string html(const std::string& page) {
  const ConvertOutcome out = convert_to_markdown(page, "html");
  EXPECT_TRUE(out.ok) << out.text;
  return out.text;
}

// Both members are C strings, so a case cannot hold a NUL byte. The expected text has to match
// byte for byte, including the final newline.
struct Case {
  const char* html;
  const char* markdown;
};

// Converts each input and compares the whole result. The trace puts the HTML into the failure
// output, as the cases have no names, and the non-fatal check lets the remaining cases run after a
// mismatch.
void expect_all(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(html(c.html), c.markdown);
  }
}

// Blocks are separated by one blank line and the page ends with one line feed; an empty heading or
// a trailing break leaves nothing behind. A code fence must be longer than any backtick run in its
// content: the block holding a ``` line gets four backticks. Inside pre, tags are dropped and
// asterisks stay unescaped, because Markdown does not interpret fenced text.
TEST(Html, Blocks) {
  expect_all({
      {"<h1>One</h1><h3>Three <em>x</em></h3><h6>Six</h6>", "# One\n\n### Three *x*\n\n###### Six\n"},
      {"<h2>  </h2><p>after an empty heading</p>", "after an empty heading\n"},
      {"<p>a</p>\n\n<div>b<div>c</div></div><section>d</section>", "a\n\nb\n\nc\n\nd\n"},
      {"<p>one<br>two<br></p>", "one\\\ntwo\n"},
      {"<p>a</p><hr><p>b</p>", "a\n\n---\n\nb\n"},
      {"<blockquote><p>q1</p><p>q2</p><blockquote>inner</blockquote></blockquote>",
       "> q1\n>\n> q2\n>\n> > inner\n"},
      {"<pre><code class=\"language-cpp\">int main() {\n  return 0;\n}\n</code></pre>",
       "```cpp\nint main() {\n  return 0;\n}\n```\n"},
      {"<pre class=\"lang-py\">x = `y`\n```\n</pre>", "````py\nx = `y`\n```\n````\n"},
      {"<pre>a <b>*b*</b><br>c &lt; d</pre>", "```\na *b*\nc < d\n```\n"},
      {"<h2>Title</h2><table><tr><td>x</td></tr></table>", "## Title\n\n|  |\n| --- |\n| x |\n"},
  });
}

// Nested content is indented by the width of its item's marker: two columns under "- ", three
// under "1. ". Numbering continues from the start attribute, so start 9 gives 9 and 10. An empty
// item loses its bullet, and two paragraphs in one item get a blank line between them while the
// next item follows directly.
TEST(Html, Lists) {
  expect_all({
      {"<ul><li>a</li><li>b</li></ul>", "- a\n- b\n"},
      {"<ol><li>a</li><li>b</li></ol>", "1. a\n2. b\n"},
      {"<ol start=\"9\"><li>nine</li><li>ten</li></ol>", "9. nine\n10. ten\n"},
      {"<ul><li>a<ul><li>b<ol><li>c</li></ol></li></ul></li><li>d</li></ul>", "- a\n  - b\n    1. c\n- d\n"},
      {"<ol><li><p>para one</p><p>para two</p></li><li>next</li></ol>", "1. para one\n\n   para two\n2. next\n"},
      {"<p>before</p><ul><li></li><li>x</li></ul><p>after</p>", "before\n\n- x\n\nafter\n"},
      {"<ul><li><pre>code\nblock</pre></li></ul>", "- ```\n  code\n  block\n  ```\n"},
  });
}

// White space at the edge of emphasis or link text moves outside the markers, since "** spaced **"
// would not be read as bold. Bold code touching letters gains spaces for a similar reason. Code
// containing a backtick gets a two-backtick fence, with padding when the backtick is at the edge.
// Links without a target or text, and images without a source, leave no Markdown syntax.
TEST(Html, Inline) {
  expect_all({
      {"<p><strong>b</strong> <b>b</b> <em>i</em> <i>i</i> <del>d</del> <s>s</s></p>",
       "**b** **b** *i* *i* ~~d~~ ~~s~~\n"},
      {"<p>a<b> spaced </b>b</p>", "a **spaced** b\n"},
      {"<p><b><b>nested</b></b> <b></b>empty</p>", "**nested** empty\n"},
      {"<p>before<b><code>x</code></b>after</p>", "before **`x`** after\n"},
      {"<p>Use <code>a*b</code> or <code>x`y</code> or <code>`z`</code></p>",
       "Use `a*b` or ``x`y`` or `` `z` ``\n"},
      {"<p><a href=\"https://e.org/a b(c)\" title='say \"hi\"'>link</a></p>",
       "[link](https://e.org/a%20b\\(c\\) \"say \\\"hi\\\"\")\n"},
      {"<p><a href=\"/x\"> spaced </a>text</p>", "[spaced](/x) text\n"},
      {"<p><a>no href</a> <a href=\"/y\"></a>end</p>", "no href end\n"},
      {"<p><img src=\"a.png\" alt=\"An [image]\" title=\"T\"><img alt=\"no src\"></p>",
       "![An \\[image\\]](a.png \"T\")\n"},
      {"<p><a href=\"/p\"><img src=\"i.png\" alt=\"pic\"></a></p>", "[![pic](i.png)](/p)\n"},
      {"<p>x<q>quoted</q>y</p>", "x\"quoted\"y\n"},
  });
}

// Escapes appear only where Markdown would otherwise read syntax: "# " at the start of a line is
// escaped but "#hashtag" is not, and "1. " is but "3.14" is not. Lines of === or --- matter after
// a break because they would turn the line above into a heading. The no-break space survives the
// collapsing of ordinary white space.
TEST(Html, TextIsCollapsedAndEscaped) {
  expect_all({
      {"<p>  many   spaces\n\tand\nlines  </p>", "many spaces and lines\n"},
      {"<p>&amp; &lt;tag&gt; &copy; &#8364; &nbsp;x</p>", "& \\<tag> \xC2\xA9 \xE2\x82\xAC \xC2\xA0x\n"},
      {"<p>*a* _b_ snake_case `c` [d] ~e~ back\\slash</p>",
       "\\*a\\* \\_b\\_ snake_case \\`c\\` \\[d\\] \\~e\\~ back\\\\slash\n"},
      {"<p># not a heading</p>", "\\# not a heading\n"},
      {"<p>#hashtag</p>", "#hashtag\n"},
      {"<p>- not a list</p><p>+ nor this</p><p>-dash</p>", "\\- not a list\n\n\\+ nor this\n\n-dash\n"},
      {"<p>1. not a list</p><p>2) nor this</p><p>3.14 is pi</p>", "1\\. not a list\n\n2\\) nor this\n\n3.14 is pi\n"},
      {"<p>&gt; not a quote</p>", "\\> not a quote\n"},
      {"<p>line<br>=== not a heading<br>--- nor this</p>", "line\\\n\\=== not a heading\\\n\\--- nor this\n"},
      {"<p>&amp;copy; stays literal, AT&amp;T too</p>", "\\&copy; stays literal, AT&T too\n"},
  });
}

// The widest row sets the column count: three headers over a four-cell row give a fourth, empty
// header, and shorter rows are filled up. Without th cells the header row is empty, so the first
// data row stays data. Spans are padded with empty cells, and a nested table is flattened to its
// text, since a Markdown cell holds a single line.
TEST(Html, Tables) {
  expect_all({
      {"<table><thead><tr><th>H1</th><th align=\"right\">H2</th><th style=\"text-align: center\">H3</th></tr></thead>"
       "<tbody><tr><td>a</td><td>b|c</td></tr><tr><td>d</td><td>e</td><td>f</td><td>g</td></tr></tbody></table>",
       "| H1 | H2 | H3 |  |\n| --- | ---: | :---: | --- |\n| a | b\\|c |  |  |\n| d | e | f | g |\n"},
      {"<table><tr><td>no</td><td>head</td></tr></table>", "|  |  |\n| --- | --- |\n| no | head |\n"},
      {"<table><tr><th colspan=\"2\">wide</th></tr><tr><td rowspan=\"2\">tall</td><td>1</td></tr><tr><td>2</td></tr></table>",
       "| wide |  |\n| --- | --- |\n| tall | 1 |\n|  | 2 |\n"},
      {"<table><caption>Cap</caption><tr><th>h</th></tr><tr><td>line<br>two <p>para</p></td></tr></table>",
       "Cap\n\n| h |\n| --- |\n| line<br>two para |\n"},
      // Pipes are escaped, also in code; a break is <br>, one inside emphasis a space; line
      // feeds of the source are white space.
      {"<table><tr><th>a|b</th><th><code>x|y</code></th><th><b>c<br>d</b></th><th>e\nf<br><br>g</th></tr></table>",
       "| a\\|b | `x\\|y` | **c d** | e f<br>g |\n| --- | --- | --- | --- |\n"},
      {"<table><tr><th>outer</th></tr><tr><td><table><tr><td>in1</td><td>in2</td></tr></table></td></tr></table>",
       "| outer |\n| --- |\n| in1 in2 |\n"},
      {"<table></table><p>x</p>", "x\n"},
  });
}

// Text inside these elements would otherwise appear in the output as page content. Blank input
// counts as a success with empty text, not as an error or a lone line feed.
TEST(Html, LeftOut) {
  expect_all({
      {"<html><head><title>T</title><style>p{}</style><script>var x;</script></head>"
       "<body><!-- comment --><p>kept</p><script>alert(1)</script><noscript>ns</noscript>"
       "<template><p>tpl</p></template><svg><text>svg</text></svg></body></html>",
       "kept\n"},
      {"", ""},
      {"   \n  ", ""},
  });
}

// Offsets count bytes from zero: "<p>caf" takes six, so the fault is at 6. The wording depends on
// the kind of fault: 0xE9 opens a multi-byte sequence that "<" cannot continue, and 0x80 cannot
// open one at all.
TEST(Html, StrictUtf8) {
  const ConvertOutcome latin1 = convert_to_markdown("<p>caf\xE9</p>", "html");
  EXPECT_FALSE(latin1.ok);
  EXPECT_EQ(latin1.text, "Invalid UTF-8: invalid sequence starting with 0xE9 at offset 6");
  EXPECT_EQ(convert_to_markdown("ab\x80", "html").text, "Invalid UTF-8: invalid byte 0x80 at offset 2");
  // 0xE2 announces three bytes but the input ends after two, which is reported as incomplete
  // rather than invalid.
  const ConvertOutcome cut = convert_to_markdown("<p>\xE2\x82", "html");
  EXPECT_EQ(cut.text, "Invalid UTF-8: incomplete sequence starting with 0xE2 at offset 3");
  // A charset declaration changes nothing; a UTF-8 byte-order mark is valid text.
  EXPECT_EQ(html("<meta charset=\"windows-1252\"><p>caf\xC3\xA9</p>"), "caf\xC3\xA9\n");
  // Only success is checked, so this leaves open whether the mark shows up in the Markdown.
  EXPECT_TRUE(convert_to_markdown("\xEF\xBB\xBF<p>x</p>", "html").ok);
  // 0xFF never occurs in UTF-8, so the first byte is enough for the refusal.
  EXPECT_FALSE(convert_to_markdown("\xFF\xFE<\0p\0>\0", "html").ok);
}

}  // namespace
}  // namespace quillora
