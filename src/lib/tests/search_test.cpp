#include "services/search.h"

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "tests/fs_fixture.h"

namespace quillora {
namespace search {
// Placed in the namespace of LineHit because GoogleTest finds PrintTo by argument-dependent
// lookup; elsewhere a failed comparison would not print hits in this form.
void PrintTo(const LineHit& h, std::ostream* os) { *os << h.line << ":" << h.text; }
}  // namespace search
namespace {

using search::LineHit;
using testing::TempDir;

TEST(SearchLowerCase, MatchesThePagesLowerCase) {
  // Expected values are what the page's toLowerCase() gives for the same strings.
  struct Case {
    // Some literals are split, as in "\x85" "emal", because a hex escape takes in every hex digit
    // that follows: the "e" would otherwise become part of it.
    const char* text;
    const char* lower;
  } cases[] = {
      {"HeLLo WORLD", "hello world"},
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},                                      // İ: i and a combining dot
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xCE\xA3\xCE\x91\xCE\xA3.",                  // ΟΔΟΣ ΣΑΣ.
       "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82 \xCF\x83\xCE\xB1\xCF\x82."},                 // οδος σας.
      {"\xCE\xA3", "\xCF\x83"},                                                     // a lone Σ is σ
      {"A\xCE\xA3.B", "a\xCF\x83.b"},                                               // Σ inside a word
      {"\xCE\x91\xCE\xA3\xCC\x81 x", "\xCE\xB1\xCF\x82\xCC\x81 x"},                 // final, through an accent
      {"KELVIN \xE2\x84\xAA", "kelvin k"},                                          // Kelvin sign
      {"\xC7\x85" "emal", "\xC7\x86" "emal"},                                       // title case ǅ
      {"\xE1\xBA\x9E", "\xC3\x9F"},                                                 // ẞ
      {"\xC3\x80\xC3\x89 line\nTWO", "\xC3\xA0\xC3\xA9 line\ntwo"},
  };
  for (const auto& c : cases) EXPECT_EQ(search::to_lower(c.text), c.lower) << c.text;
}


TEST(SearchLines, FindsTrimsAndCutsTheFirstThreeMatchingLines) {
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "match " + std::to_string(i) + "\nother\n";
  std::string han;
  // Each character takes three bytes, so the line has 390 bytes and the expected cut of 120
  // characters has 360. A cut at 120 bytes would leave only 40 characters.
  for (int i = 0; i < 130; ++i) han += "\xE4\xB8\xAD";  // 中
  std::string han120;
  for (int i = 0; i < 120; ++i) han120 += "\xE4\xB8\xAD";
  struct Case {
    std::string name, text, needle;
    // Line numbers start at 1, and the text keeps its original case although matching ignores it.
    // Every needle in the table is already lower case. The row "trimmed, then cut to 120" fixes
    // the order of the two steps: cutting first would count the leading space and tab and leave
    // 118 letters.
    std::vector<LineHit> hits;
  } cases[] = {
      {"upper-case text", "Alpha\nBETA gamma\n", "beta", {{2, "BETA gamma"}}},
      {"no match", "alpha\nbeta", "delta", {}},
      {"trailing space in the needle", "word\nwords here\nthe word here\nword", "word ", {{3, "the word here"}}},
      {"leading space in the needle", "sword\na word", " word", {{2, "a word"}}},
      {"first three of ten", ten, "match", {{1, "match 1"}, {3, "match 2"}, {5, "match 3"}}},
      {"a line with two matches counts once", "hit hit\nhit", "hit", {{1, "hit hit"}, {2, "hit"}}},
      {"trimmed, then cut to 120", " \t" + std::string(130, 'y') + "  ", "yy", {{1, std::string(120, 'y')}}},
      {"cut counts characters, not bytes", han, "\xE4\xB8\xAD", {{1, han120}}},
      {"wide and no-break spaces trimmed", "\xE3\x80\x80 text \xC2\xA0", "text", {{1, "text"}}},
      {"carriage returns trimmed", "one hit\r\ntwo hit\r\n", "hit", {{1, "one hit"}, {2, "two hit"}}},
      {"last line without a line feed", "a\nb\nlast", "last", {{3, "last"}}},
      {"lower case made from other letters", "\xC4\xB0stanbul\nKELVIN \xE2\x84\xAA", "i\xCC\x87stanbul",
       {{1, "\xC4\xB0stanbul"}}},
      {"the Kelvin sign is a k", "no\n5 \xE2\x84\xAA" "elvin", "5 kelvin", {{2, "5 \xE2\x84\xAA" "elvin"}}},
      {"the dotted capital I holds an i", "X\xC4\xB0", "xi", {{1, "X\xC4\xB0"}}},
      {"mixed text, ASCII needle", "Gr\xC3\xBC\xC3\x9F GOTT\n\xE4\xB8\xAD Gott", "gott", {{1, "Gr\xC3\xBC\xC3\x9F GOTT"}, {2, "\xE4\xB8\xAD Gott"}}},
      {"a needle never spans lines", "a\nb", "a\nb", {}},
  };
  // A needle's own spaces count, and the end of a line does not stand in for one: "word " misses
  // the lines that are just "word".
  for (const auto& c : cases) EXPECT_EQ(search::find_lines(c.text, c.needle), c.hits) << c.name;
}

class SearchServiceTest : public ::testing::Test {
 protected:
  // The scope is built from home before mkdir creates that folder, since the initializer list runs
  // before the body.
  SearchServiceTest() : scope({tmp / "home"}) {
    tmp.mkdir("home");
    register_search_service(dispatcher, scope, [this](std::string_view bytes, std::string_view kind) {
      // Counted before the wait at the gate, so a test can see that a conversion has begun while
      // it is still held there.
      ++conversions;
      if (gate) gate->get();
      // An empty optional stands for a document that cannot be converted; the tests trigger it by
      // putting "broken" in the content.
      if (bytes.find("broken") != std::string_view::npos) return std::optional<std::string>();
      return std::optional<std::string>("converted " + std::string(kind) + ": " + std::string(bytes));
    });
  }

  // Without `paths`, the list sent last under the same id is searched.
  std::future<Reply> start(const std::optional<std::vector<std::string>>& paths, const std::string& needle,
                           const std::string& list_id = "list") {
    Request request;
    request.name = "search_files";
    Json args{{"needle", needle}, {"listId", list_id}};
    // Without a list the key is left out altogether. An empty vector is still sent, as [], and is
    // a different request.
    if (paths) args["paths"] = *paths;
    request.body = args.dump();
    request.headers["content-type"] = "application/json";
    // Shared with the callback because start() may return before the reply arrives; a promise on
    // this stack frame would be gone by then.
    auto done = std::make_shared<std::promise<Reply>>();
    auto reply = done->get_future();
    dispatcher.dispatch(request, [done](Reply r) { done->set_value(std::move(r)); });
    return reply;
  }
  // Waits for the reply, so searches made through this helper run one after another and cannot
  // supersede each other.
  Json search(const std::optional<std::vector<std::string>>& paths, const std::string& needle,
              const std::string& list_id = "list") {
    Reply reply = start(paths, needle, list_id).get();
    EXPECT_TRUE(reply.ok()) << reply.body;
    return Json::parse(reply.body);
  }
  // {index: [line texts]} of a reply, for short comparisons.
  static std::map<size_t, std::vector<std::string>> lines_of(const Json& reply) {
    // The map sorts by index, so comparing its result says nothing about the order of hits in the
    // reply; a test that cares must read the hits itself.
    std::map<size_t, std::vector<std::string>> out;
    for (const auto& hit : reply["hits"])
      for (const auto& row : hit["lines"])
        out[hit["index"].get<size_t>()].push_back(std::to_string(row["line"].get<int>()) + ":" + row["text"].get<std::string>());
    return out;
  }

  // Has to stay declared before scope, whose initializer uses it: members are initialized in order
  // of declaration.
  TempDir tmp;
  FileScope scope;
  Dispatcher dispatcher;
  // Atomic because a conversion can run on another thread while the test polls the count.
  std::atomic<int> conversions{0};
  // Null means conversions do not wait. The converter reads this pointer without a lock, so it is
  // set before a search starts, and the future it points to must outlive that search.
  std::shared_future<void>* gate = nullptr;
};

TEST_F(SearchServiceTest, ReadsOnlyInsideTheScopeAndKeepsThePathOrder) {
  // The last file is built with an explicit length, 42 characters plus the NUL and "!", because a
  // string made from the bare literal would end at the NUL.
  std::vector<std::string> paths = {
      tmp.write("home/b/second.md", "nothing\nA Hit here\n"),
      tmp.write("outside/secret.md", "hit outside the scope"),
      tmp / "home/missing.md",
      tmp.mkdir("home/folder.md"),
      tmp.write("home/a.md", "\xEF\xBB\xBFhit after a byte-order mark\n"),
      tmp.write("home/bad.md", "hit \xFF byte"),
      tmp.write("home/nul.md", std::string("an ASCII run of sixteen+ bytes, then a hit\0!", 44)),
  };
  Json reply = search(paths, "hit");
  EXPECT_EQ(reply["superseded"], false);
  using Lines = std::map<size_t, std::vector<std::string>>;
  // Indexes refer to the list as sent, so skipped entries leave gaps: 1 is outside the scope, 2 is
  // missing and 3 is a folder. The byte-order mark is dropped, while the invalid byte and the NUL
  // each come back as U+FFFD.
  EXPECT_EQ(lines_of(reply), (Lines{{0, {"2:A Hit here"}},
                                    {4, {"1:hit after a byte-order mark"}},
                                    {5, {"1:hit \xEF\xBF\xBD byte"}},
                                    {6, {"1:an ASCII run of sixteen+ bytes, then a hit\xEF\xBF\xBD!"}}}));
}

TEST_F(SearchServiceTest, ALongListSharedBetweenThreadsAnswersInItsOwnOrder) {
  // Files of every kind, interleaved: hits, misses, refusals and conversions.
  std::vector<std::string> paths;
  std::map<size_t, std::vector<std::string>> expected;
  for (size_t i = 0; i < 400; ++i) {
    std::string n = std::to_string(i);
    // Five kinds take turns, 80 files of each. Only kinds 0 and 3 get an expected entry; a miss, a
    // file outside the scope and a missing file must all be absent from the reply.
    switch (i % 5) {
      case 0:
        paths.push_back(tmp.write("home/d" + std::to_string(i % 7) + "/f" + n + ".md", "x\nhit " + n + "\nhit again\n"));
        expected[i] = {"2:hit " + n, "3:hit again"};
        break;
      case 1:
        paths.push_back(tmp.write("home/f" + n + ".md", "nothing " + n));
        break;
      case 2:
        paths.push_back(tmp.write("outside/f" + n + ".md", "hit " + n));
        break;
      case 3:
        paths.push_back(tmp.write("home/f" + n + ".html", "hit " + n));
        expected[i] = {"1:converted html: hit " + n};
        break;
      default:
        paths.push_back(tmp / ("home/missing" + n + ".md"));
    }
  }
  for (int round = 0; round < 2; ++round) {
    Json reply = search(paths, "hit");
    EXPECT_EQ(lines_of(reply), expected) << "round " << round;
    // lines_of has already sorted its result, so the order is checked on the raw hits.
    std::vector<size_t> order;
    for (const auto& hit : reply["hits"]) order.push_back(hit["index"].get<size_t>());
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "round " << round;
  }
  // 400 / 5 = 80 html files, each converted once; the second round adds nothing because it reuses
  // the converted text.
  EXPECT_EQ(conversions, 80);
}

TEST_F(SearchServiceTest, ARequestWithoutPathsSearchesTheKeptListAfreshWhenItNamesIt) {
  std::string a = tmp.write("home/a.md", "hit one"), b = tmp.write("home/b.md", "none");
  using Lines = std::map<size_t, std::vector<std::string>>;
  // An unknown list is a normal, successful reply, which tells the caller to send the paths again.
  const Json unknown = {{"listUnknown", true}};
  EXPECT_EQ(search(std::nullopt, "hit", "first"), unknown);
  EXPECT_EQ(lines_of(search(std::vector{a, b}, "hit", "first")), (Lines{{0, {"1:hit one"}}}));
  tmp.write("home/b.md", "a hit now");
  // What is kept is the list of paths, not the results: b.md had no hit before and is found now
  // because it is read again.
  EXPECT_EQ(lines_of(search(std::nullopt, "hit", "first")), (Lines{{0, {"1:hit one"}}, {1, {"1:a hit now"}}}));
  // Another list replaces it; a request naming the first one is told so.
  EXPECT_EQ(lines_of(search(std::vector{b}, "hit", "second")), (Lines{{0, {"1:a hit now"}}}));
  EXPECT_EQ(search(std::nullopt, "hit", "first"), unknown);
  EXPECT_EQ(lines_of(search(std::nullopt, "now", "second")), (Lines{{0, {"1:a hit now"}}}));
}

TEST_F(SearchServiceTest, ConvertsDocumentsOnceUntilTheyChange) {
  std::string doc = tmp.write("home/report.DOCX", "first words");
  auto found = [&](const std::string& needle) { return lines_of(search(std::vector{doc}, needle)); };
  using Lines = std::map<size_t, std::vector<std::string>>;
  // The converter is given the kind in lower case, "docx", although the file name ends in ".DOCX".
  EXPECT_EQ(found("first"), (Lines{{0, {"1:converted docx: first words"}}}));
  EXPECT_EQ(found("words"), (Lines{{0, {"1:converted docx: first words"}}}));
  EXPECT_EQ(conversions, 1);

  // Same size, new content: the new modification time tells.
  tmp.write("home/report.DOCX", "other words");
  // Both texts are 11 bytes long, so size cannot reveal the change. Moving the time ten seconds
  // ahead makes it differ even where file times are coarse.
  struct utimbuf later{time(nullptr) + 10, time(nullptr) + 10};
  ASSERT_EQ(utime(doc.c_str(), &later), 0);
  EXPECT_EQ(found("first"), Lines{});
  EXPECT_EQ(found("other"), (Lines{{0, {"1:converted docx: other words"}}}));
  // Two searches followed the change but only the first converted again, taking the count from 1
  // to 2.
  EXPECT_EQ(conversions, 2);

  // A document that cannot be converted has no lines and is not tried again while unchanged.
  std::string broken = tmp.write("home/broken.xlsx", "broken words");
  EXPECT_EQ(lines_of(search(std::vector{broken, doc}, "words")), (Lines{{1, {"1:converted docx: other words"}}}));
  EXPECT_EQ(lines_of(search(std::vector{broken}, "words")), Lines{});
  // Only the broken file adds to the count, and only once: its failure is remembered, and the
  // unchanged report is not converted again.
  EXPECT_EQ(conversions, 3);
}

TEST_F(SearchServiceTest, ANewerSearchStopsTheOlderOneBeforeItsNextFile) {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  // Set before the first start(), so the older search is sure to stop at slow.html, which needs
  // conversion. next.md does not, so the newer search never waits at the gate.
  gate = &opened;
  std::string slow = tmp.write("home/slow.html", "hit");
  std::string next = tmp.write("home/next.md", "hit");
  auto older = start(std::vector{slow, next}, "hit");
  // The older run waits in its first conversion while the newer one arrives.
  while (conversions == 0) std::this_thread::yield();
  // Must come before the gate opens; otherwise the older search could finish normally and answer
  // with hits.
  auto newer = start(std::vector{next}, "hit");
  open.set_value();
  // The older reply carries only the flag, without the hit it had already reached in slow.html.
  EXPECT_EQ(Json::parse(older.get().body), Json({{"superseded", true}}));
  Json reply = Json::parse(newer.get().body);
  EXPECT_EQ(reply["hits"].size(), 1u);
  // opened is a local of this test, so the pointer is cleared once both replies are in.
  gate = nullptr;
}

TEST_F(SearchServiceTest, RefusesMalformedRequests) {
  // In turn: no needle, paths that are a string, a path that is a number, and a body that is not
  // an object.
  for (const char* body : {R"({"paths": []})", R"({"paths": "a.md", "needle": "x"})", R"({"paths": [1], "needle": "x"})", "[]"}) {
    Request request;
    request.name = "search_files";
    request.body = body;
    request.headers["content-type"] = "application/json";
    std::promise<Reply> done;
    dispatcher.dispatch(request, [&](Reply r) { done.set_value(std::move(r)); });
    // A refused request still has to be answered: without a reply, get() would block forever.
    EXPECT_FALSE(done.get_future().get().ok()) << body;
  }
}

}  // namespace
}  // namespace quillora
