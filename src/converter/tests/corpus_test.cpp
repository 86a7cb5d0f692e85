// Every document of the shared test corpus converts without crash, hang or sanitizer
// report, and a few convert to known Markdown. The command-line tool is checked on the
// same entry.

#include <sys/wait.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "convert.h"
#include "zip_builder.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = QUILLORA_CORPUS_DIR;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool is_data_file(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext != ".md" && ext != ".tsv" && ext != ".native" && ext != ".opts" && ext != ".json";
}

// Converts every file under `folder` as `kind`; returns how many converted successfully.
int convert_all(const fs::path& folder, const std::string& kind, int* total) {
  int ok = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || !is_data_file(entry.path())) continue;
    SCOPED_TRACE(entry.path().string());
    const ConvertOutcome out = convert_to_markdown(read_file(entry.path()), kind);
    if (!out.ok) {
      EXPECT_EQ(out.text.find('\n'), std::string::npos) << "a message is one line";
    }
    ok += out.ok ? 1 : 0;
    ++*total;
  }
  return ok;
}

// The corpus lives beside the repository, not in it, so a fresh clone (a CI machine among
// them) may not have it. Its tests are then skipped, and each one says so on standard error
// in a way nobody misses; with QUILLORA_REQUIRE_CORPUS=1 in the environment (a machine that
// is meant to have the corpus) a missing corpus fails them instead.
bool corpus_required() {
  const char* require = std::getenv("QUILLORA_REQUIRE_CORPUS");
  return require && std::string(require) == "1";
}

class Corpus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (fs::is_directory(kCorpus)) return;
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    if (corpus_required()) FAIL() << "QUILLORA_REQUIRE_CORPUS=1 but there is no corpus at " << kCorpus;
    std::fprintf(stderr,
                 "\n"
                 "**********************************************************************\n"
                 "** NOT TESTED: Corpus.%s\n"
                 "** The converter corpus is missing at %s,\n"
                 "** so no corpus document was converted. Set QUILLORA_REQUIRE_CORPUS=1\n"
                 "** to make a missing corpus fail the run.\n"
                 "**********************************************************************\n\n",
                 test.c_str(), kCorpus.c_str());
    GTEST_SKIP() << "the converter corpus is missing at " << kCorpus << " (QUILLORA_REQUIRE_CORPUS=1 makes this a failure)";
  }
};

TEST_F(Corpus, EveryDocumentConverts) {
  struct Folder {
    const char* path;
    const char* kind;
    int min_ok;  // real documents that must succeed; the malformed ones may fail
  };
  const Folder folders[] = {
      {"docx", "docx", 78}, {"xlsx", "xlsx", 57}, {"html", "html", 58},
      {"fuzz/zip", "docx", 0}, {"fuzz/zip", "xlsx", 0}, {"fuzz/xml", "html", 0}, {"fuzz/html", "html", 0},
  };
  for (const Folder& f : folders) {
    int total = 0;
    const int ok = convert_all(kCorpus / f.path, f.kind, &total);
    EXPECT_GE(ok, f.min_ok) << f.path << ": " << ok << " of " << total;
  }
}

TEST_F(Corpus, XmlFuzzSeedsAsPackageParts) {
  // The ill-formed and entity-bomb XML seeds, placed where each converter reads its XML.
  for (const auto& entry : fs::directory_iterator(kCorpus / "fuzz/xml")) {
    SCOPED_TRACE(entry.path().string());
    const std::string xml = read_file(entry.path());
    const ConvertOutcome docx = convert_to_markdown(testing::make_zip({{"word/document.xml", xml}}), "docx");
    EXPECT_LT(docx.text.size(), 4u * xml.size() + 1000);
    const ConvertOutcome xlsx = convert_to_markdown(
        testing::make_zip({{"xl/sharedStrings.xml", xml}, {"xl/worksheets/sheet1.xml", xml}}), "xlsx");
    EXPECT_LT(xlsx.text.size(), 4u * xml.size() + 1000);
  }
}

TEST_F(Corpus, KnownDocuments) {
  const ConvertOutcome basic = convert_to_markdown(read_file(kCorpus / "xlsx/pandoc__basic.xlsx"), "xlsx");
  ASSERT_TRUE(basic.ok) << basic.text;
  EXPECT_EQ(basic.text,
            "## Sheet 1\n\n"
            "| Person | Age | Location |\n| --- | --- | --- |\n| Anton Antich | 23 | Switzerland |\n"
            "| James Bond | 35 | Moscow |\n| Just a random cell |  |  |\n\n"
            "## Sheet 2\n\n"
            "| Sum of Age | Column Labels |  |  |  |\n| --- | --- | --- | --- | --- |\n"
            "| Row Labels | Moscow | Switzerland | (blank) | Grand Total |\n| Anton Antich |  | 23 |  | 23 |\n"
            "| James Bond | 35 |  |  | 35 |\n| (blank) |  |  |  |  |\n| Grand Total | 35 | 23 |  | 58 |");

  const ConvertOutcome lists = convert_to_markdown(read_file(kCorpus / "docx/pandoc__lists.docx"), "docx");
  ASSERT_TRUE(lists.ok) << lists.text;
  EXPECT_EQ(lists.text,
            "Some nested lists\n\n1. one\n1. two\n1. a\n1. b\n1. one\n1. two\n1. three\n1. four\nSub paragraph\n\n"
            "1. Same list\n1. Different list adjacent to the one above.");

  const ConvertOutcome heading =
      convert_to_markdown(read_file(kCorpus / "html/html-to-markdown-golden/commonmark__heading.in.html"), "html");
  ASSERT_TRUE(heading.ok) << heading.text;
  EXPECT_EQ(heading.text, read_file(fs::path(QUILLORA_EXPECTED_DIR) / "commonmark__heading.md"));
}

TEST_F(Corpus, MalformedPackagesGiveTheirMessages) {
  const ConvertOutcome empty = convert_to_markdown(read_file(kCorpus / "xlsx/malformed/openpyxl__null_file.xlsx"), "xlsx");
  EXPECT_EQ(empty.text.rfind("Not a valid xlsx: ", 0), 0u) << empty.text;
  const ConvertOutcome bomb =
      convert_to_markdown(read_file(kCorpus / "xlsx/malformed/poi__poc-shared-strings.xlsx"), "xlsx");
  EXPECT_EQ(bomb.text, "Workbook too large to convert: more than 512 MB of Markdown");
}

TEST_F(Corpus, MainPartsUnderOtherNamesOpen) {
  // The package relationships name word/blah_blah.xml and word/document2.xml.
  const ConvertOutcome renamed =
      convert_to_markdown(read_file(kCorpus / "docx/docx2python__renamed_document_xml.docx"), "docx");
  ASSERT_TRUE(renamed.ok) << renamed.text;
  EXPECT_EQ(renamed.text, "This is a link to my website.");
  const ConvertOutcome alternate =
      convert_to_markdown(read_file(kCorpus / "docx/pandoc__alternate_document_path.docx"), "docx");
  ASSERT_TRUE(alternate.ok) << alternate.text;
  EXPECT_EQ(alternate.text.rfind("# Test\n\nThis is *italic*, **bold**, underlined,", 0), 0u) << alternate.text;
}

// Every input that once failed a converter still ends with an answer.
TEST(Regressions, EveryInputEndsWithAnAnswer) {
  const fs::path folder = QUILLORA_REGRESSIONS_DIR;
  int replayed = 0;
  for (const char* kind : {"docx", "xlsx", "html"}) {
    for (const auto& entry : fs::directory_iterator(folder / kind)) {
      SCOPED_TRACE(entry.path().string());
      const ConvertOutcome out = convert_to_markdown(read_file(entry.path()), kind);
      if (!out.ok) {
        EXPECT_FALSE(out.text.empty());
        EXPECT_EQ(out.text.find('\n'), std::string::npos) << "a message is one line";
      }
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0);
}

// The command-line tool: Markdown on stdout, or the message on stderr with a failure status.
TEST(Tool, UsesTheSameEntry) {
  const std::string dir = ::testing::TempDir();
  const std::string docx = dir + "quillora_tool.DOCX", out = dir + "quillora_tool.out", err = dir + "quillora_tool.err";
  std::ofstream(docx, std::ios::binary) << testing::make_docx("<w:p><w:r><w:t>From the tool</w:t></w:r></w:p>");
  const std::string tool = QUILLORA_CONVERT_TOOL;
  EXPECT_EQ(std::system((tool + " " + docx + " >" + out + " 2>" + err).c_str()), 0);
  EXPECT_EQ(read_file(out), "From the tool");
  EXPECT_NE(std::system((tool + " " + docx + " --kind pdf >" + out + " 2>" + err).c_str()), 0);
  EXPECT_EQ(read_file(out), "");
  EXPECT_EQ(read_file(err), "Unsupported format: .pdf\n");
  // A folder is refused with a message, not a crash.
  const int status = std::system((tool + " " + dir + " --kind docx >" + out + " 2>" + err).c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(read_file(err).rfind("Cannot read ", 0), 0u) << read_file(err);
  for (const auto& f : {docx, out, err}) std::remove(f.c_str());
}

}  // namespace
}  // namespace quillora
