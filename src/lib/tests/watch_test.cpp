/*
 * Drives real file changes in a temporary folder through watches and checks which batched changes
 * come back, for which watch id and when. Nothing is delivered while a test is merely writing
 * files: monitors and timers work only while run_for turns the private context. A typical test
 * therefore starts a watch, runs briefly so that it listens, changes files, settles, then inspects
 * what the callback recorded. Most tests use WatchRegistry directly, while the last goes through
 * the dispatcher and its named calls.
 */
#include "services/watch.h"

#include <stdio.h>

#include <gtest/gtest.h>

#include "services/fs_service.h"
#include "services/safe_write.h"
#include "tests/fs_fixture.h"

namespace quillora {
namespace {

using testing::TempDir;

constexpr unsigned kDelayMs = 400;

struct Delivery {
  uint64_t id;
  // Copied out of the callback's argument, so the batch can be inspected after the callback
  // returns.
  std::vector<WatchChange> changes;
  gint64 at_us;
};

// Runs watches on a private main context, as the shell runs them on the main one.
class WatchTest : public ::testing::Test {
 protected:
  WatchTest() : context(g_main_context_new()) { g_main_context_push_thread_default(context); }
  ~WatchTest() override {
    // Without this reset the registry, being a member, would be destroyed only after this body,
    // when its context has already been popped and released.
    registry.reset();
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  void make_registry() {
    registry = std::make_unique<WatchRegistry>(
        [this](uint64_t id, const std::vector<WatchChange>& changes) {
          deliveries.push_back({id, changes, g_get_monotonic_time()});
        },
        context);
  }
  uint64_t watch(const std::string& path, bool recursive) {
    std::string error;
    auto id = registry->add(path, recursive, kDelayMs, error);
    // A non-fatal check is needed because gtest's ASSERT macros work only in functions returning
    // void. After a failure the test goes on with id 0.
    EXPECT_TRUE(id) << error;
    return id.value_or(0);
  }

  // Runs the context for a while, so that monitors and timers do their work.
  void run_for(unsigned ms) {
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GSource* timeout = g_timeout_source_new(ms);
    // The unary plus turns the lambda into a plain function pointer, which the cast to GSourceFunc
    // needs. Returning G_SOURCE_REMOVE makes the timer fire once.
    g_source_set_callback(timeout, +[](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; },
                          loop, nullptr);
    g_source_attach(timeout, context);
    g_main_loop_run(loop);
    g_source_destroy(timeout);
    // Destroying only detaches the source from the context; this drops the reference that creating
    // it gave us.
    g_source_unref(timeout);
    g_main_loop_unref(loop);
  }
  // Enough for a change to be collected, fall due and be delivered.
  void settle() { run_for(3 * kDelayMs); }

  static void append(const std::string& path, const std::string& text) {
    // Mode "a" creates a missing file, so the same helper produces both "create" and "modify"
    // changes.
    FILE* f = fopen(path.c_str(), "a");
    ASSERT_TRUE(f);
    fputs(text.c_str(), f);
    fclose(f);
  }

  std::vector<WatchChange> all_changes() const {
    std::vector<WatchChange> out;
    for (const auto& d : deliveries) out.insert(out.end(), d.changes.begin(), d.changes.end());
    return out;
  }

  TempDir tmp;
  GMainContext* context;
  std::vector<Delivery> deliveries;
  std::unique_ptr<WatchRegistry> registry;
};

TEST_F(WatchTest, BurstOfWritesArrivesOnceAfterTheDelay) {
  make_registry();
  std::string doc = tmp.write("doc.md", "v0");
  tmp.write("other.md", "x");
  uint64_t id = watch(doc, false);
  run_for(50);  // the monitor starts listening
  gint64 last_write = 0;
  for (int i = 0; i < 5; ++i) {
    append(doc, "more");
    append(tmp / "other.md", "noise");  // a neighbour in the watched file's folder
    // Taken before the context runs again, so the registry cannot yet have handled this write.
    last_write = g_get_monotonic_time();
    run_for(20);
  }
  settle();
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].id, id);
  EXPECT_EQ(deliveries[0].changes, (std::vector<WatchChange>{{"modify", {doc}}}));
  // The delay counts from the last write, not the first. The writes span at least 80 ms (four gaps
  // of 20), so a 400 ms timer started by the first could fire about 320 ms after the last and fail
  // this check of 400000 microseconds.
  EXPECT_GE(deliveries[0].at_us - last_write, gint64{kDelayMs} * 1000);
}

TEST_F(WatchTest, AtomicSaveOverAWatchedFileIsAModification) {
  make_registry();
  std::string doc = tmp.write("doc.md", "v0");
  std::string dir_watched = tmp.write("folder/inner.md", "v0");
  watch(doc, false);
  watch(tmp / "folder", true);
  run_for(50);
  ASSERT_EQ(write_file_atomically(doc, "v1"), std::nullopt);
  ASSERT_EQ(write_file_atomically(dir_watched, "v1"), std::nullopt);
  ASSERT_EQ(write_file_atomically(tmp / "folder/brand-new.md", "v1"), std::nullopt);
  settle();
  // Exact equality also rules out extra entries, such as a temporary file's name or a "modify"
  // following the "create". Order counts too, across both watches.
  EXPECT_EQ(all_changes(), (std::vector<WatchChange>{
                               {"modify", {doc}},
                               {"modify", {dir_watched}},
                               {"create", {tmp / "folder/brand-new.md"}},
                           }));
}

TEST_F(WatchTest, RecursiveWatchSeesEveryDepthIncludingNewFolders) {
  make_registry();
  tmp.mkdir("root/a/b");
  uint64_t deep = watch(tmp / "root", true);
  // The same folder is watched twice, so the two ids show what recursion adds for identical
  // changes.
  watch(tmp / "root", false);
  run_for(50);
  append(tmp / "root/a/b/new.md", "x");
  tmp.mkdir("root/n");
  run_for(100);  // the new folder is taken in
  tmp.mkdir("root/n/m");
  run_for(100);
  append(tmp / "root/n/m/late.md", "x");
  settle();

  std::vector<WatchChange> seen_deep, seen_flat;
  for (const auto& d : deliveries)
    (d.id == deep ? seen_deep : seen_flat).insert((d.id == deep ? seen_deep : seen_flat).end(), d.changes.begin(),
                                                 d.changes.end());
  auto has = [](const std::vector<WatchChange>& changes, const WatchChange& c) {
    return std::find(changes.begin(), changes.end(), c) != changes.end();
  };
  EXPECT_TRUE(has(seen_deep, {"create", {tmp / "root/a/b/new.md"}}));
  EXPECT_TRUE(has(seen_deep, {"create", {tmp / "root/n/m/late.md"}}));
  EXPECT_FALSE(has(seen_flat, {"create", {tmp / "root/a/b/new.md"}}));
  // The folder n is a direct child of root, so the flat watch reports it; n/m lies one level
  // deeper and must not appear.
  EXPECT_TRUE(has(seen_flat, {"create", {tmp / "root/n"}}));
  EXPECT_FALSE(has(seen_flat, {"create", {tmp / "root/n/m"}}));

  // A removed folder is dropped from the watch, and a folder made anew under the same name
  // is followed again.
  deliveries.clear();
  g_unlink((tmp / "root/n/m/late.md").c_str());
  g_rmdir((tmp / "root/n/m").c_str());
  // Both 100 ms pauses are shorter than the 400 ms delay, so removal and re-creation can fall into
  // one batch. The "remove" must still be reported, not cancelled by the later "create".
  run_for(100);
  tmp.mkdir("root/n/m");
  run_for(100);
  append(tmp / "root/n/m/again.md", "x");
  settle();
  seen_deep.clear();
  for (const auto& d : deliveries)
    if (d.id == deep) seen_deep.insert(seen_deep.end(), d.changes.begin(), d.changes.end());
  EXPECT_TRUE(has(seen_deep, {"remove", {tmp / "root/n/m"}}));
  EXPECT_TRUE(has(seen_deep, {"create", {tmp / "root/n/m/again.md"}}));
}

TEST_F(WatchTest, ClosedWatchDeliversNothing) {
  make_registry();
  std::string doc = tmp.write("doc.md", "v0");
  uint64_t id = watch(doc, false);
  run_for(50);
  append(doc, "change");
  // 50 ms is well under the 400 ms delay, so removing the watch must also discard changes already
  // waiting.
  run_for(50);  // collected, not yet due
  registry->remove(id);
  settle();
  EXPECT_TRUE(deliveries.empty());
  EXPECT_EQ(registry->size(), 0u);
}

TEST_F(WatchTest, ReceiverMayCloseTheWatchWhileBeingCalled) {
  std::string doc = tmp.write("doc.md", "v0");
  int calls = 0;
  // Built by hand because the callback has to call back into the registry that is invoking it. The
  // second write then shows that the watch stays closed.
  registry = std::make_unique<WatchRegistry>(
      [&](uint64_t id, const std::vector<WatchChange>&) {
        ++calls;
        registry->remove(id);
      },
      context);
  watch(doc, false);
  run_for(50);
  append(doc, "a");
  settle();
  append(doc, "b");
  settle();
  EXPECT_EQ(calls, 1);
}

TEST_F(WatchTest, MissingPathCannotBeWatched) {
  make_registry();
  std::string error;
  EXPECT_FALSE(registry->add(tmp / "missing.md", false, kDelayMs, error));
  // The slash binds tighter than the plus, so the path is joined first and the message is built
  // around it.
  EXPECT_EQ(error, "Cannot watch " + tmp / "missing.md" + ": No such file or directory");
}

TEST_F(WatchTest, ServiceDeliversTheEventToThePage) {
  std::string doc = tmp.write("home/doc.md", "v0");
  FileScope scope({tmp / "home"});
  Dispatcher dispatcher;
  std::vector<std::pair<std::string, Json>> events;
  auto watches = register_fs_services(dispatcher, scope, [&](const std::string& name, const Json& payload) {
    events.emplace_back(name, payload);
  });
  auto call = [&](const std::string& name, const Json& args) {
    Request request;
    request.name = name;
    request.body = args.dump();
    request.headers["content-type"] = "application/json";
    Reply reply;
    // The handler writes to a local by reference, so the answer must arrive before dispatch
    // returns; otherwise call would return an empty reply.
    dispatcher.dispatch(request, [&](Reply r) { reply = std::move(r); });  // answered at once
    return reply;
  };
  Reply started = call("fs_watch", {{"path", doc}, {"recursive", false}, {"delayMs", kDelayMs}});
  ASSERT_TRUE(started.ok()) << started.body;
  // Kept as Json so that it can be compared with the event's id and passed back to fs_unwatch
  // unchanged.
  Json id = Json::parse(started.body);
  run_for(50);
  append(doc, "x");
  settle();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "fs-watch");
  // One event holds a list of changes, and each change holds a list of paths, even when there is
  // just one of either.
  EXPECT_EQ(events[0].second, Json({{"id", id}, {"events", {{{"type", "modify"}, {"paths", {doc}}}}}}));

  EXPECT_TRUE(call("fs_unwatch", {{"id", id}}).ok());
  append(doc, "y");
  settle();
  // The count stays at the earlier 1, so the write after fs_unwatch added no event.
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(watches->size(), 0u);
}

}  // namespace
}  // namespace quillora
