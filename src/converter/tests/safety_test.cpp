// Hostile inputs: archives that lie about their sizes, XML with external or exploding
// entities, pathological nesting, and outputs that would grow without bound. Each must end
// with a result or a message, quickly and within bounded memory.

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "convert.h"
#include "zip_archive.h"
#include "zip_builder.h"

namespace quillora {
namespace {

using testing::make_docx;
using testing::make_zip;

constexpr std::size_t kEntryLimit = 100u * 1024 * 1024;

// Runs `work` on a thread with a small stack, so that any recursion over the input's depth
// shows up as a crash instead of passing on the main thread's large stack.
void on_small_stack(std::function<void()> work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 512 * 1024);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &work), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

std::string document(const std::string& body) {
  return "<w:document xmlns:w=\"urn:w\"><w:body>" + body + "</w:body></w:document>";
}

TEST(Safety, ZipMemberSizeLimits) {
  std::string big = document(std::string(kEntryLimit, ' '));
  const std::string archive = make_zip({{"word/document.xml", big}});
  EXPECT_EQ(convert_to_markdown(archive, "docx").text,
            "Entry word/document.xml too large: " + std::to_string(big.size()) + " bytes (max 104857600 bytes)");

  // The same member with a forged small size: reading still stops at the limit.
  std::string forged = archive;
  testing::set_recorded_sizes(forged, 1000);
  const ConvertOutcome out = convert_to_markdown(forged, "docx");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.text.find("Entry "), std::string::npos) << out.text;
  EXPECT_TRUE(out.text.rfind("Read word/document.xml: ", 0) == 0 || out.text.rfind("XML parse error", 0) == 0)
      << out.text;

  // A member of exactly the limit is read.
  // (Padded with empty paragraphs: libxml2 refuses single text nodes over 10 MB.)
  std::string exact = document("<w:p><w:r><w:t>fits</w:t></w:r></w:p>");
  std::string padding;
  const std::size_t room = kEntryLimit - exact.size();
  for (std::size_t i = 0; i < room / 6; ++i) padding += "<w:p/>";
  padding.append(room % 6, ' ');
  exact.insert(exact.find("<w:body>") + 8, padding);
  ASSERT_EQ(exact.size(), kEntryLimit);
  EXPECT_EQ(convert_to_markdown(make_zip({{"word/document.xml", exact}}), "docx").text, "fits");
}

TEST(Safety, ExternalEntitiesAreNotLoaded) {
  const std::string secret_path = ::testing::TempDir() + "quillora_secret.txt";
  std::ofstream(secret_path) << "TOP-SECRET-CONTENT";
  const std::string doctype = "<!DOCTYPE w:document [<!ENTITY xxe SYSTEM \"file://" + secret_path + "\">]>";
  const std::string xml = "<?xml version=\"1.0\"?>" + doctype +
                          document("<w:p><w:r><w:t>a&xxe;b</w:t></w:r></w:p>");
  const ConvertOutcome docx = convert_to_markdown(make_zip({{"word/document.xml", xml}}), "docx");
  EXPECT_EQ(docx.text.find("TOP-SECRET"), std::string::npos) << docx.text;

  const std::string sheet = "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY xxe SYSTEM \"file://" + secret_path +
                            "\">]><worksheet><sheetData><row><c r=\"A1\" t=\"str\"><v>&xxe;</v></c></row></sheetData></worksheet>";
  const ConvertOutcome xlsx = convert_to_markdown(make_zip({{"xl/worksheets/sheet1.xml", sheet}}), "xlsx");
  EXPECT_EQ(xlsx.text.find("TOP-SECRET"), std::string::npos) << xlsx.text;
  std::remove(secret_path.c_str());
}

TEST(Safety, EntityExpansionBombsStaySmall) {
  std::string dtd = "<!DOCTYPE w:document [<!ENTITY l0 \"lollollollollollollollollollol\">";
  for (int i = 1; i <= 9; ++i) {
    dtd += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) dtd += "&l" + std::to_string(i - 1) + ";";
    dtd += "\">";
  }
  dtd += "]>";
  const std::string xml = dtd + document("<w:p><w:r><w:t>&l9;</w:t></w:r></w:p>");
  const ConvertOutcome out = convert_to_markdown(make_zip({{"word/document.xml", xml}}), "docx");
  EXPECT_LT(out.text.size(), 1000u) << out.text.substr(0, 200);
}

TEST(Safety, DeepHtmlNesting) {
  auto nested = [](const std::string& open, int depth, const std::string& inner) {
    std::string page;
    for (int i = 0; i < depth; ++i) page += open;
    return page + inner;
  };
  // Far beyond anything real: refused quickly, whatever the element.
  for (const char* tag : {"<div>", "<span>", "<b>", "<blockquote>", "<ul><li>"}) {
    SCOPED_TRACE(tag);
    const ConvertOutcome out = convert_to_markdown(nested(tag, 100'000, "x"), "html");
    EXPECT_EQ(out.text, "HTML conversion error: elements are nested too deeply to convert");
  }
  // Deep, but within reach: converted without recursing over the depth.
  on_small_stack([&] {
    const ConvertOutcome divs = convert_to_markdown(nested("<div>", 5'000, "deep"), "html");
    EXPECT_EQ(divs.text, "deep\n");
    const ConvertOutcome lists = convert_to_markdown(nested("<ul><li>", 2'000, "item"), "html");
    ASSERT_TRUE(lists.ok) << lists.text;
    EXPECT_EQ(lists.text.substr(lists.text.size() - 7), "- item\n");
    const ConvertOutcome spans = convert_to_markdown(nested("<span><b><i>", 3'000, "text"), "html");
    EXPECT_EQ(spans.text, "***text***\n");
  });
  // Unclosed paragraphs and items close each other and are no nesting at all.
  const ConvertOutcome flat = convert_to_markdown(nested("<p>x", 200'000, ""), "html");
  EXPECT_TRUE(flat.ok) << flat.text;
}

TEST(Safety, OutputAmplificationIsRefused) {
  // One long shared string referenced by many cells.
  const std::string shared = "<si><t>" + std::string(1 << 20, 'x') + "</t></si>";
  std::string rows;
  for (int r = 1; r <= 600; ++r) rows += "<row><c r=\"A" + std::to_string(r) + "\" t=\"s\"><v>0</v></c></row>";
  const ConvertOutcome xlsx =
      convert_to_markdown(testing::make_xlsx({{"xl/worksheets/sheet1.xml", testing::sheet(rows)}}, shared), "xlsx");
  EXPECT_EQ(xlsx.text, "Workbook too large to convert: more than 512 MB of Markdown");

  // Rows padded out to a wide column.
  rows.clear();
  for (int r = 1; r <= 40'000; ++r) rows += "<row><c r=\"XFD" + std::to_string(r) + "\"><v>1</v></c></row>";
  const ConvertOutcome wide =
      convert_to_markdown(testing::make_xlsx({{"xl/worksheets/sheet1.xml", testing::sheet(rows)}}), "xlsx");
  EXPECT_EQ(wide.text, "Workbook too large to convert: more than 512 MB of Markdown");

  // Table rows padded out to a wide colspan.
  std::string page = "<table><tr><td colspan=\"1000000\">wide</td></tr>";
  for (int r = 0; r < 100'000; ++r) page += "<tr><td>x</td></tr>";
  EXPECT_EQ(convert_to_markdown(page, "html").text, "HTML conversion error: the converted text would exceed 512 MB");
}

TEST(Safety, OnePackageReadBudget) {
  // Members sharing the budget: each read takes what it got; the one that would pass the
  // budget fails as over the limit, and the reader says the package is exhausted.
  const std::string part(1000, 'x');
  auto opened = open_zip(make_zip({{"a", part}, {"b", part}, {"c", part}}));
  ZipPtr& archive = std::get<ZipPtr>(opened);
  PackageReader package(archive.get(), 2500);
  EXPECT_TRUE(package.read("a").ok);
  EXPECT_TRUE(package.read("b").ok);
  EXPECT_FALSE(package.exhausted());
  const ZipEntryText third = package.read("c");
  EXPECT_FALSE(third.ok);
  EXPECT_TRUE(third.over_limit);
  EXPECT_TRUE(package.exhausted());

  // A workbook whose sheets hold more XML than the budget stops with its message, whether
  // the archive records the sizes honestly or not.
  const std::string rows = [] {
    std::string r;
    while (r.size() < 24u * 1024 * 1024) r += "<row><c r=\"A1\"><v>1</v></c></row>";
    return r;
  }();
  const std::string workbook = testing::make_xlsx({{"xl/worksheets/sheet1.xml", testing::sheet(rows)},
                                                   {"xl/worksheets/sheet2.xml", testing::sheet(rows)},
                                                   {"xl/worksheets/sheet3.xml", testing::sheet(rows)}});
  EXPECT_EQ(convert_to_markdown(workbook, "xlsx").text,
            "Workbook is too large to convert: its parts hold more than 64 MB of XML");
  std::string forged = workbook;
  testing::set_recorded_sizes(forged, 1000);
  EXPECT_FALSE(convert_to_markdown(forged, "xlsx").ok);
}

TEST(Safety, HtmlShapesTheParserCannotAfford) {
  auto element_with = [](int attributes) {
    std::string page = "<p";
    for (int i = 0; i < attributes; ++i) page += " a" + std::to_string(i) + "=1";
    return page + ">text</p>";
  };
  EXPECT_EQ(convert_to_markdown(element_with(10'000), "html").text, "text\n");
  EXPECT_EQ(convert_to_markdown(element_with(10'001), "html").text,
            "HTML conversion error: the page is too complex to convert (an element has more than 10000 attributes)");

  // Quotes and list items deeper than ten levels continue at the tenth: every line is
  // written once per level, so the levels are what the work grows with.
  std::string page;
  for (int i = 0; i < 30; ++i) page += "<blockquote>";
  page += "<pre>a\nb</pre>";
  const ConvertOutcome quotes = convert_to_markdown(page, "html");
  ASSERT_TRUE(quotes.ok) << quotes.text;
  EXPECT_EQ(quotes.text, "> > > > > > > > > > ```\n> > > > > > > > > > a\n> > > > > > > > > > b\n> > > > > > > > > > ```\n");
  page.clear();
  for (int i = 0; i < 30; ++i) page += "<ul><li>";
  const ConvertOutcome items = convert_to_markdown(page + "deep", "html");
  ASSERT_TRUE(items.ok) << items.text;
  EXPECT_EQ(items.text, "- - - - - - - - - - deep\n");
}

}  // namespace
}  // namespace quillora
