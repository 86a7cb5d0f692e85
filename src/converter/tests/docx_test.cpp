// DOCX to Markdown: the worked example and the rules for paragraphs, headings, lists,
// emphasis and tables, each on a small document built in memory.

#include <gtest/gtest.h>

#include <string>

#include "convert.h"
#include "zip_builder.h"

namespace quillora {
namespace {

using testing::make_docx;
using testing::make_zip;

std::string convert_body(const std::string& body) {
  const ConvertOutcome out = convert_to_markdown(make_docx(body), "docx");
  EXPECT_TRUE(out.ok) << out.text;
  return out.text;
}

std::string para(const std::string& runs, const std::string& props = "") {
  return "<w:p>" + (props.empty() ? "" : "<w:pPr>" + props + "</w:pPr>") + runs + "</w:p>";
}
std::string run(const std::string& text, const std::string& props = "") {
  return "<w:r>" + (props.empty() ? "" : "<w:rPr>" + props + "</w:rPr>") + "<w:t xml:space=\"preserve\">" + text +
         "</w:t></w:r>";
}
std::string style(const std::string& name) { return "<w:pStyle w:val=\"" + name + "\"/>"; }
std::string numbered(const std::string& id = "1") {
  return "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"" + id + "\"/></w:numPr>";
}
std::string cell(const std::string& content) { return "<w:tc>" + content + "</w:tc>"; }

TEST(Docx, WorkedExample) {
  const std::string body =
      para(run("Report"), style("Heading1")) + para(run("Sales rose ") + run("12%", "<w:b/>")) +
      para(run("North"), numbered()) + para(run("South"), numbered()) +
      "<w:tbl><w:tr>" + cell(para(run("Region"))) + cell(para(run("Total"))) + "</w:tr><w:tr>" +
      cell(para(run("North"))) + cell(para(run("5"))) + "</w:tr></w:tbl>";
  EXPECT_EQ(convert_body(body),
            "# Report\n\nSales rose **12%**\n\n1. North\n1. South\n| Region | Total |\n| --- | --- |\n| North | 5 |");
}

TEST(Docx, ParagraphRules) {
  struct Case {
    const char* what;
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {"empty and self-closing paragraphs write nothing", "<w:p/>" + para("") + para(run("a")), "a"},
      {"a paragraph of spaces writes two line feeds", para(run("a")) + para(run("   ")) + para(run("b")),
       "a\n\n\n\nb"},
      {"an empty heading is a line of its own", para("", style("Heading2")) + para(run("x")), "## \n\nx"},
      {"Heading10 is level 6", para(run("x"), style("Heading10")), "###### x"},
      {"Heading+2 is level 2", para(run("x"), style("Heading+2")), "## x"},
      {"Heading0 writes no hash marks, only the space", para(run("a")) + para(run("x"), style("Heading0")), "a\n\n x"},
      {"Heading, HeadingX, Heading-1, Heading256, heading1 are plain",
       para(run("a"), style("Heading")) + para(run("b"), style("HeadingX")) + para(run("c"), style("Heading-1")) +
           para(run("d"), style("Heading256")) + para(run("e"), style("heading1")),
       "a\n\nb\n\nc\n\nd\n\ne"},
      {"numId 0 is no list item", para(run("x"), numbered("0")), "x"},
      {"any other numId is a numbered item", para(run("x"), numbered("5")), "1. x"},
      {"ListParagraph alone is a bullet", para(run("x"), style("ListParagraph")), "- x"},
      {"ListParagraph with numbering is numbered", para(run("x"), style("ListParagraph") + numbered()), "1. x"},
      {"heading wins over numbering", para(run("x"), style("Heading3") + numbered()), "### x"},
      {"a paragraph after a list item follows without a blank line",
       para(run("x"), numbered()) + para(run("after")), "1. x\nafter"},
      {"bold ignores its value", para(run("x", "<w:b w:val=\"0\"/>") + run("y", "<w:b w:val=\"false\"/>")),
       "**x****y**"},
      {"bold and italic, then plain again", para(run("x", "<w:b/><w:i/>") + run(" y")), "***x*** y"},
      {"italic alone", para(run("x", "<w:i/>")), "*x*"},
      {"each text element is wrapped on its own",
       para("<w:r><w:rPr><w:b/></w:rPr><w:t>a</w:t><w:t>b</w:t></w:r>"), "**a****b**"},
      {"tab and break add nothing", para("<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r>"),
       "abc"},
      {"hyperlinks give their text only",
       para("<w:hyperlink r:id=\"rId1\" xmlns:r=\"urn:r\">" + run("link") + "</w:hyperlink>"), "link"},
      {"field codes and deleted text are not text",
       para("<w:r><w:instrText>HYPERLINK x</w:instrText></w:r><w:del><w:r><w:delText>gone</w:delText></w:r></w:del>" +
            run("kept")),
       "kept"},
      {"nothing is escaped", para(run("# not | escaped *")), "# not | escaped *"},
      {"entities and character references are decoded", para(run("&lt;a&gt; &amp; &#233;&#x20AC;")),
       "<a> & \xC3\xA9\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(convert_body(c.body), c.expected);
  }
}

TEST(Docx, Tables) {
  struct Case {
    const char* what;
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {"cells keep no emphasis or list marks, paragraphs joined by a space",
       "<w:tbl><w:tr>" + cell(para(run("a", "<w:b/>"), style("Heading1")) + para(run("b"), numbered())) +
           "</w:tr></w:tbl>",
       "| a b |\n| --- |"},
      {"the separator follows the first row's width; rows keep their own",
       "<w:tbl><w:tr>" + cell(para(run("1"))) + cell(para(run("2"))) + cell(para(run("3"))) + "</w:tr><w:tr>" +
           cell(para(run("a"))) + cell(para(run("b"))) + "</w:tr><w:tr>" + cell(para(run("w"))) +
           cell(para(run("x"))) + cell(para(run("y"))) + cell(para(run("z"))) + "</w:tr></w:tbl>",
       "| 1 | 2 | 3 |\n| --- | --- | --- |\n| a | b |\n| w | x | y | z |"},
      {"every table gets its own header line",
       "<w:tbl><w:tr>" + cell(para(run("a"))) + "</w:tr></w:tbl>" + "<w:tbl><w:tr>" + cell(para(run("b"))) +
           "</w:tr></w:tbl>",
       "| a |\n| --- |\n\n| b |\n| --- |"},
      {"a cell pipe is not escaped", "<w:tbl><w:tr>" + cell(para(run("a|b"))) + "</w:tr></w:tbl>",
       "| a|b |\n| --- |"},
      {"text after a table is a paragraph",
       "<w:tbl><w:tr>" + cell(para(run("a"))) + "</w:tr></w:tbl>" + para(run("after")),
       "| a |\n| --- |\n\nafter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(convert_body(c.body), c.expected);
  }
}

TEST(Docx, PrefixesAreIgnored) {
  // w:, x: and no prefix at all are the same elements.
  const std::string xml =
      "<document xmlns:x=\"urn:x\"><body><x:p><x:pPr><pStyle val=\"Heading2\"/></x:pPr><r><t>T</t></r></x:p>"
      "<x:tbl><tr><x:tc><p><r><t>c</t></r></p></x:tc></tr></x:tbl></body></document>";
  const ConvertOutcome out = convert_to_markdown(make_zip({{"word/document.xml", xml}}), "docx");
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_EQ(out.text, "## T\n\n| c |\n| --- |");
}

TEST(Docx, Failures) {
  EXPECT_EQ(convert_to_markdown("not a zip", "docx").text.rfind("Not a valid docx: ", 0), 0u);
  const ConvertOutcome missing = convert_to_markdown(make_zip({{"word/other.xml", "<a/>"}}), "docx");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text.rfind("Missing word/document.xml: ", 0), 0u) << missing.text;
  // The member name is matched exactly.
  EXPECT_FALSE(convert_to_markdown(make_zip({{"Word/Document.xml", "<a/>"}}), "docx").ok);

  const ConvertOutcome latin1 = convert_to_markdown(make_zip({{"word/document.xml", "<w:t>caf\xE9</w:t>"}}), "docx");
  EXPECT_FALSE(latin1.ok);
  EXPECT_EQ(latin1.text.rfind("Read word/document.xml: ", 0), 0u) << latin1.text;

  for (const std::string body : {"<w:p><w:r></w:p>", "<w:p><w:r><w:t>x</w:t></w:r>", "<w:p a=>"}) {
    const ConvertOutcome bad = convert_to_markdown(make_zip({{"word/document.xml", body}}), "docx");
    EXPECT_FALSE(bad.ok) << body;
    EXPECT_EQ(bad.text.rfind("XML parse error: ", 0), 0u) << bad.text;
    EXPECT_EQ(bad.text.find('\n'), std::string::npos) << bad.text;
  }
}

TEST(Docx, LongTextStaysOneTextEvent) {
  // The XML reader works in chunks; a long run must still arrive as one piece, or bold text
  // would be cut into several wrapped pieces.
  const std::string text(100'000, 'x');
  EXPECT_EQ(convert_body(para(run(text, "<w:b/>"))), "**" + text + "**");
}

}  // namespace
}  // namespace quillora
