// The command-level checks and the dispatch on the kind.

#include <gtest/gtest.h>

#include <string>

#include "convert.h"
#include "zip_builder.h"

namespace quillora {
namespace {

// A small valid page, so that a refusal in the cases below comes from the other arguments and not
// from the body.
const std::string kHtml = "<p>Hi</p>";

// The order is raw body, size, header, then kind. Several cases break two rules at once, and the
// message shows which check came first.
TEST(ConvertRequest, ChecksRunInOrderAndTheFirstFailureDecides) {
  const std::string at_limit(kMaxConvertBodyBytes, 'x');
  const std::string over_limit(kMaxConvertBodyBytes + 1, 'x');
  // Sizes are shown in units of 1,048,576 bytes without a fraction: 60,000,000 is about 57.2 of
  // them and prints as 57 MB.
  const std::string sixty_million(60'000'000, 'x');
  // The body is a view, which avoids copying the large strings but requires them to outlive the
  // table. A kind of nullopt means no header, whereas an empty string is a header without a value;
  // the two give different messages. An empty message marks the case that passes all these checks.
  struct Case {
    const char* what;
    std::string_view body;
    bool raw;
    std::optional<std::string> kind;
    std::string message;
  };
  const Case cases[] = {
      {"JSON arguments", kHtml, false, "html", "Expected raw bytes body"},
      {"JSON arguments and no header", kHtml, false, std::nullopt, "Expected raw bytes body"},
      {"one byte over the limit", over_limit, true, "html", "File too large: 50 MB (max 50 MB)"},
      {"size is checked before the header", sixty_million, true, std::nullopt, "File too large: 57 MB (max 50 MB)"},
      {"no header", kHtml, true, std::nullopt, "Missing X-Kind header"},
      {"byte above 126", kHtml, true, "h\xC3\xA9ml", "Missing X-Kind header"},
      {"control byte", kHtml, true, "ht\nml", "Missing X-Kind header"},
      {"unsupported kind, lower-cased", kHtml, true, "PDF", "Unsupported format: .pdf"},
      {"empty kind", kHtml, true, "", "Unsupported format: ."},
      {"tab is a header byte but no kind", kHtml, true, "\thtml", "Unsupported format: .\thtml"},
      {"exactly at the limit passes the size check", at_limit, true, "docx", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ConvertOutcome out = convert_request(c.body, c.raw, c.kind);
    EXPECT_FALSE(out.ok);
    if (!c.message.empty()) {
      EXPECT_EQ(out.text, c.message);
    } else {
      // The body of x characters reaches the docx converter and fails there, which proves that the
      // size check let it through. Only the start of the message is compared.
      EXPECT_EQ(out.text.rfind("Not a valid docx: ", 0), 0u) << out.text;
    }
  }
}

// Both spellings, htm and html, lead to the same converter. HTML output ends with a line feed,
// docx output does not.
TEST(ConvertRequest, KindSelectsTheConverterInAnyCase) {
  const std::string docx = testing::make_docx("<w:p><w:r><w:t>Hello</w:t></w:r></w:p>");
  for (const char* kind : {"docx", "DOCX", "Docx"}) {
    const ConvertOutcome out = convert_request(docx, true, std::string(kind));
    ASSERT_TRUE(out.ok) << kind << ": " << out.text;
    EXPECT_EQ(out.text, "Hello");
  }
  for (const char* kind : {"html", "HTM", "HTML", "htm"}) {
    const ConvertOutcome out = convert_request(kHtml, true, std::string(kind));
    ASSERT_TRUE(out.ok) << kind;
    EXPECT_EQ(out.text, "Hi\n");
  }
}

// A docx package is a readable archive, so the xlsx converter opens it and fails only for want of
// worksheets. HTML passed as docx already fails as an archive.
TEST(ConvertRequest, BytesAreNeverSniffed) {
  const std::string docx = testing::make_docx("<w:p><w:r><w:t>Hello</w:t></w:r></w:p>");
  EXPECT_EQ(convert_to_markdown(docx, "xlsx").text, "No worksheets found in xlsx");
  const ConvertOutcome as_html = convert_to_markdown("<p>x</p>", "docx");
  EXPECT_FALSE(as_html.ok);
  EXPECT_EQ(as_html.text.rfind("Not a valid docx: ", 0), 0u) << as_html.text;
}

// This variant is called with the kind as a string view. The upper-case kind shows that case is
// ignored here too, and nullopt still means a missing header.
TEST(ConvertRequest, ShellSpellingGivesTheSameResults) {
  EXPECT_EQ(converter::convert_request(kHtml, true, std::string_view("HTML")).text, "Hi\n");
  EXPECT_EQ(converter::convert_request(kHtml, true, std::nullopt).text, "Missing X-Kind header");
}

}  // namespace
}  // namespace quillora
