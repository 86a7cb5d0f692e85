/*
 * Drives the draft services through a Dispatcher, as JSON requests, and checks what draft_list
 * then reports. Tests often send several requests without waiting and rely on their being served
 * in order, so waiting for the last reply, or calling list(), shows the effect of the earlier
 * ones. The drafts live in a temporary folder, where a test can also plant damaged files.
 */
#include "services/drafts.h"

#include <future>

#include <gtest/gtest.h>

#include "tests/fs_fixture.h"

namespace quillora {
namespace {

using testing::TempDir;

class DraftsTest : public ::testing::Test {
 protected:
  DraftsTest() { register_draft_services(dispatcher, folder); }

  // Sends a request; the reply arrives later, in the order the requests were sent.
  std::future<Reply> send(const std::string& name, const Json& args) {
    Request request;
    request.name = name;
    request.body = args.dump();
    request.headers["content-type"] = "application/json";
    // The callback may run after send() has returned, so it shares ownership of the promise; a
    // shared_ptr also keeps the lambda copyable, which a moved-in promise would not.
    auto done = std::make_shared<std::promise<Reply>>();
    auto reply = done->get_future();
    dispatcher.dispatch(request, [done](Reply r) { done->set_value(std::move(r)); });
    return reply;
  }
  Json list() { return Json::parse(send("draft_list", Json::object()).get().body); }

  TempDir tmp;
  std::string folder = tmp / "data/quillora/drafts";
  Dispatcher dispatcher;
};

TEST_F(DraftsTest, KeepsTheLatestTextOfEachDocumentUntilRemoved) {
  EXPECT_EQ(list(), Json::array());  // no folder yet
  const std::string latin1_path = "/home/u/caf\uf7e9.md";
  // The futures of these two replies are dropped at once, which does not block, as they come from
  // a promise.
  send("draft_put", {{"path", "/home/u/a.md"}, {"content", "first"}});
  send("draft_put", {{"path", latin1_path}, {"content", "\u56fe"}});
  auto last = send("draft_put", {{"path", "/home/u/a.md"}, {"content", "second"}});
  ASSERT_TRUE(last.get().ok());
  Json drafts = list();
  // Sorted by path so that the comparison does not depend on the order of the listing.
  std::sort(drafts.begin(), drafts.end(), [](const Json& a, const Json& b) { return a["path"] < b["path"]; });
  EXPECT_EQ(drafts, Json::parse(R"([{"path":"/home/u/a.md","content":"second"},
                                    {"path":"/home/u/caf\uf7e9.md","content":"\u56fe"}])"));

  // A removal sent right after a write is never overtaken by it.
  send("draft_put", {{"path", "/home/u/a.md"}, {"content", "third"}});
  send("draft_remove", {{"path", "/home/u/a.md"}});
  EXPECT_EQ(list(), Json::parse(R"([{"path":"/home/u/caf\uf7e9.md","content":"\u56fe"}])"));
}

TEST_F(DraftsTest, RejectsBadArgumentsAndSkipsDamagedDrafts) {
  EXPECT_EQ(send("draft_put", {{"path", "/a.md"}}).get().body, "draft_put needs a path and a content");
  EXPECT_EQ(send("draft_remove", {{"path", 1}}).get().status, 400);
  ASSERT_TRUE(send("draft_put", {{"path", "/a.md"}, {"content", "kept"}}).get().ok());
  // Has the ending of a draft, but its JSON breaks off inside a string; list() must leave it out
  // and still return the good draft.
  tmp.write("data/quillora/drafts/cut.draft.json", R"({"path":"/b.md","content":"half)");
  tmp.write("data/quillora/drafts/other.txt", "not a draft");
  EXPECT_EQ(list(), Json::parse(R"([{"path":"/a.md","content":"kept"}])"));
}

}  // namespace
}  // namespace quillora
