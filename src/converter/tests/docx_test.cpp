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
      {"bold switched off by its value is plain", para(run("x", "<w:b w:val=\"0\"/>") + run("y", "<w:b w:val=\"false\"/>")),
       "xy"},
      {"bold and italic, then plain again", para(run("x", "<w:b/><w:i/>") + run(" y")), "***x*** y"},
      {"italic alone", para(run("x", "<w:i/>")), "*x*"},
      {"text elements of one run share one span",
       para("<w:r><w:rPr><w:b/></w:rPr><w:t>a</w:t><w:t>b</w:t></w:r>"), "**ab**"},
      {"bold of the paragraph mark is not the runs'", para(run("x"), "<w:rPr><w:b/></w:rPr>"), "x"},
      {"the fallback copy of alternate content is left out",
       para("<mc:AlternateContent xmlns:mc=\"urn:mc\"><mc:Choice>" + run("A") + "</mc:Choice><mc:Fallback>" +
            run("A") + "</mc:Fallback></mc:AlternateContent>"),
       "A"},
      {"hyperlinks give their text only",
       para("<w:hyperlink r:id=\"rId1\" xmlns:r=\"urn:r\">" + run("link") + "</w:hyperlink>"), "link"},
      {"field codes and deleted text are not text",
       para("<w:r><w:instrText>HYPERLINK x</w:instrText></w:r><w:del><w:r><w:delText>gone</w:delText></w:r></w:del>" +
            run("kept")),
       "kept"},
      {"entities and character references are decoded", para(run("&lt;a&gt; &amp; &#233;&#x20AC;")),
       "\\<a> & \xC3\xA9\xE2\x82\xAC"},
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
      {"every row is as wide as the widest",
       "<w:tbl><w:tr>" + cell(para(run("1"))) + cell(para(run("2"))) + cell(para(run("3"))) + "</w:tr><w:tr>" +
           cell(para(run("a"))) + cell(para(run("b"))) + "</w:tr><w:tr>" + cell(para(run("w"))) +
           cell(para(run("x"))) + cell(para(run("y"))) + cell(para(run("z"))) + "</w:tr></w:tbl>",
       "| 1 | 2 | 3 |  |\n| --- | --- | --- | --- |\n| a | b |  |  |\n| w | x | y | z |"},
      {"every table gets its own header line",
       "<w:tbl><w:tr>" + cell(para(run("a"))) + "</w:tr></w:tbl>" + "<w:tbl><w:tr>" + cell(para(run("b"))) +
           "</w:tr></w:tbl>",
       "| a |\n| --- |\n\n| b |\n| --- |"},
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

TEST(Docx, EmphasisSpans) {
  struct Case {
    const char* what;
    std::string runs;
    std::string expected;
  };
  const std::string b = "<w:b/>", i = "<w:i/>", bi = "<w:b/><w:i/>";
  const Case cases[] = {
      {"adjacent runs of one state share a span", run("bold ", b) + run("text", b), "**bold text**"},
      {"white space at a span's ends moves outside", run("a") + run(" b ", b) + run("c"), "a **b** c"},
      {"a no-break space counts as white space", run("x\xC2\xA0", b) + run("y"), "**x**\xC2\xA0y"},
      {"a white-space run gets no markers", run("a", i) + run(" ", b) + run("c", i), "*a* *c*"},
      {"italic, bold, both", run("Regular ") + run("italics", i) + run(" ") + run("bold", b) + run(" ") +
                                 run("bold italics", bi) + run("."),
       "Regular *italics* **bold** ***bold italics***."},
      {"bold into bold italic", run("bold ", b) + run("both", bi) + run(" end"), "**bold** ***both*** end"},
      {"bold into bold italic, no space between", run("bold", b) + run("-both", bi) + run(" end"),
       "<strong>bold<em>-both</em></strong> end"},
      {"bold italic into bold", run("both", bi) + run(" bold", b), "***both*** **bold**"},
      {"bold italic into bold, no space between", run("both", bi) + run("-bold", b), "***both*-bold**"},
      {"inside a word: tags", run("un") + run("believ", b) + run("able"), "un<strong>believ</strong>able"},
      {"punctuation inside, a letter outside: tags", run("a") + run("(b)", b) + run("c"),
       "a<strong>(b)</strong>c"},
      {"italic straight into bold: tags", run("x", i) + run("y", b), "<em>x</em><strong>y</strong>"},
      {"asterisks in the text are escaped", run("2*3", b), "**2\\*3**"},
      {"Strong and Emphasis character styles", run("s", "<w:rStyle w:val=\"Strong\"/>") + run(" ") +
                                                   run("e", "<w:rStyle w:val=\"Emphasis\"/>"),
       "**s** *e*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(convert_body(para(c.runs)), c.expected);
  }
}

TEST(Docx, TextStaysText) {
  struct Case {
    const char* xml_text;
    const char* expected;
  };
  const Case cases[] = {
      {"# not a heading", "\\# not a heading"}, {"- not an item", "\\- not an item"},
      {"1. not numbered", "1\\. not numbered"}, {"&gt; not quoted", "\\> not quoted"},
      {"***", "\\*\\*\\*"},                     {"---", "\\---"},
      {"_x_ and snake_case", "\\_x\\_ and snake_case"},
      {"`code` [link](x) &lt;b&gt;", "\\`code\\` \\[link\\](x) \\<b>"},
      {"&amp;copy; but &amp; alone", "\\&copy; but & alone"},
      {"a | b # c", "a | b # c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml_text);
    EXPECT_EQ(convert_body(para(run(c.xml_text))), c.expected);
  }
}

TEST(Docx, BreaksTabsAndCode) {
  struct Case {
    const char* what;
    std::string body;
    std::string expected;
  };
  const std::string code = style("SourceCode");
  const Case cases[] = {
      {"a tab is a space", para("<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r>"), "a b"},
      {"tab stops of the paragraph are no text",
       para(run("x"), "<w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs>"), "x"},
      {"br and cr are hard line breaks", para("<w:r><w:t>A line</w:t><w:br/><w:t>break</w:t><w:cr/><w:t>.</w:t></w:r>"),
       "A line\\\nbreak\\\n."},
      {"breaks before or after all text end no line",
       para("<w:r><w:br/><w:t>a</w:t><w:br/></w:r>") + para("<w:r><w:t>b</w:t><w:br/><w:br/></w:r>"), "a\n\nb"},
      {"a page break is a space", para("<w:r><w:t>a</w:t><w:br w:type=\"page\"/><w:t>b</w:t></w:r>"), "a b"},
      {"after a break, text still cannot start a block",
       para("<w:r><w:t>a </w:t><w:br/><w:t xml:space=\"preserve\"> # b</w:t></w:r>"), "a\\\n\\# b"},
      {"a break in a heading is a space", para("<w:r><w:t>a</w:t><w:br/><w:t>b</w:t></w:r>", style("Heading1")),
       "# a b"},
      {"a break in a cell is <br>, a pipe is escaped",
       "<w:tbl><w:tr>" + cell(para("<w:r><w:t>a|b</w:t><w:br/><w:t>c</w:t></w:r>")) + "</w:tr></w:tbl>",
       "| a\\|b<br>c |\n| --- |"},
      {"code paragraphs share one fenced block, unescaped",
       para(run("int *a;"), code) + para(run("  # x"), style("HTMLPreformatted")) + para(run("after")),
       "```\nint *a;\n  # x\n```\n\nafter"},
      {"a break in code is a new line", para("<w:r><w:t>a</w:t><w:br/><w:t>b</w:t></w:r>", code), "```\na\nb\n```"},
      {"the fence outgrows backticks in the code", para(run("```"), code), "````\n```\n````"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(convert_body(c.body), c.expected);
  }
}

TEST(Docx, TableGrid) {
  struct Case {
    const char* what;
    std::string rows;
    std::string expected;
  };
  auto props_cell = [](const std::string& props, const std::string& text) {
    return "<w:tc><w:tcPr>" + props + "</w:tcPr>" + para(run(text)) + "</w:tc>";
  };
  const Case cases[] = {
      {"gridSpan keeps the text and adds the spanned cells",
       "<w:tr>" + props_cell("<w:gridSpan w:val=\"2\"/>", "a") + cell(para(run("b"))) + "</w:tr><w:tr>" +
           cell(para(run("c"))) + cell(para(run("d"))) + cell(para(run("e"))) + "</w:tr>",
       "| a |  | b |\n| --- | --- | --- |\n| c | d | e |"},
      {"vMerge continuation cells are empty",
       "<w:tr>" + props_cell("<w:vMerge w:val=\"restart\"/>", "a") + cell(para(run("b"))) + "</w:tr><w:tr>" +
           "<w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p/></w:tc>" + cell(para(run("c"))) + "</w:tr>",
       "| a | b |\n| --- | --- |\n|  | c |"},
      {"gridBefore and gridAfter add empty cells",
       "<w:tr>" + cell(para(run("h1"))) + cell(para(run("h2"))) + cell(para(run("h3"))) + "</w:tr>" +
           "<w:tr><w:trPr><w:gridBefore w:val=\"1\"/><w:gridAfter w:val=\"1\"/></w:trPr>" + cell(para(run("x"))) +
           "</w:tr>",
       "| h1 | h2 | h3 |\n| --- | --- | --- |\n|  | x |  |"},
      {"a table in a cell joins the cell's text",
       "<w:tr>" + cell(para(run("out")) + "<w:tbl><w:tr>" + cell(para(run("in1"))) + cell(para(run("in2"))) +
                       "</w:tr></w:tbl>") +
           cell(para(run("next"))) + "</w:tr>",
       "| out in1 in2 | next |\n| --- | --- |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(convert_body("<w:tbl>" + c.rows + "</w:tbl>"), c.expected);
  }
}

std::string wrap(const std::string& root, const std::string& content) {
  return "<w:" + root + " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" + content +
         "</w:" + root + ">";
}

std::string relationships(const std::string& entries) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + entries +
         "</Relationships>";
}

std::string relationship(const std::string& type, const std::string& target) {
  return "<Relationship Id=\"r" + type + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
         type + "\" Target=\"" + target + "\"/>";
}

TEST(Docx, FootnotesAndEndnotes) {
  const std::string body = wrap(
      "document", "<w:body>" +
                      para(run("See") + "<w:r><w:endnoteReference w:id=\"1\"/></w:r>" + run(" and") +
                           "<w:r><w:footnoteReference w:id=\"2\"/></w:r>" + run(" again") +
                           "<w:r><w:endnoteReference w:id=\"1\"/></w:r>" +
                           "<w:r><w:footnoteReference w:id=\"9\"/></w:r>") +
                      "</w:body>");
  const std::string footnotes = wrap(
      "footnotes", "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
                   "<w:footnote w:id=\"2\">" +
                       para("<w:r><w:footnoteRef/></w:r>" + run(" A ") + run("foot", "<w:b/>") + run(" note.")) +
                       para(run("Second paragraph.")) + "</w:footnote>");
  const std::string endnotes = wrap("endnotes", "<w:endnote w:id=\"1\">" + para(run("The end.")) + "</w:endnote>");
  const std::string expected =
      "See[^1] and[^2] again[^1][^3]\n\n"
      "[^1]: The end.\n"
      "[^2]: A **foot** note.\n\n    Second paragraph.\n"
      "[^3]: ";
  // Under their usual names beside the main part ...
  ConvertOutcome out = convert_to_markdown(
      make_zip({{"word/document.xml", body}, {"word/footnotes.xml", footnotes}, {"word/endnotes.xml", endnotes}}), "docx");
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_EQ(out.text, expected);
  // ... or wherever the main part's relationships put them.
  out = convert_to_markdown(
      make_zip({{"word/document.xml", body},
                {"word/_rels/document.xml.rels",
                 relationships(relationship("footnotes", "notes/f.xml") + relationship("endnotes", "/e.xml"))},
                {"word/notes/f.xml", footnotes},
                {"e.xml", endnotes}}),
      "docx");
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_EQ(out.text, expected);
}

TEST(Docx, MainPartFromRelationships) {
  const std::string main = wrap("document", "<w:body>" + para(run("main")) + "</w:body>");
  const std::string other = wrap("document", "<w:body>" + para(run("usual name")) + "</w:body>");
  struct Case {
    const char* what;
    testing::Members members;
    std::string expected;
  };
  const Case cases[] = {
      {"an absolute target", {{"_rels/.rels", relationships(relationship("officeDocument", "/word/main.xml"))},
                              {"word/main.xml", main}}, "main"},
      {"a relative target", {{"_rels/.rels", relationships(relationship("officeDocument", "word/./x/../main.xml"))},
                             {"word/main.xml", main}}, "main"},
      {"a target that is missing falls back to word/document.xml",
       {{"_rels/.rels", relationships(relationship("officeDocument", "word/gone.xml"))}, {"word/document.xml", other}},
       "usual name"},
      {"no relationships: word/document.xml", {{"word/document.xml", other}, {"word/main.xml", main}}, "usual name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ConvertOutcome out = convert_to_markdown(make_zip(c.members), "docx");
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(out.text, c.expected);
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
