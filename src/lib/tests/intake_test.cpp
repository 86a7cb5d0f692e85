/*
 * Checks how paths of opened files are collected and handed out. Paths enter a PendingFiles queue
 * through append and leave it through take_all, called directly or by the dispatcher command
 * registered on that queue. Two free functions turn file URIs and second-launch arguments into
 * paths, dropping entries they cannot use instead of failing.
 */
#include "intake/pending_files.h"

#include <thread>

#include <gtest/gtest.h>

#include "tests/fs_fixture.h"

namespace quillora {
namespace {

using testing::TempDir;

TEST(PendingFiles, TakeReturnsEverythingInOrderAndEmptiesTheQueue) {
  PendingFiles queue;
  queue.append({"/a.md", "/b.md"});
  queue.append({"/a.md"});
  EXPECT_EQ(queue.take_all(), (std::vector<std::string>{"/a.md", "/b.md", "/a.md"}));
  EXPECT_TRUE(queue.take_all().empty());
}

TEST(PendingFiles, ConcurrentAppendsAndTakesLoseNothingAndTakeNothingTwice) {
  PendingFiles queue;
  constexpr int kPerThread = 2000;
  std::vector<std::string> taken;
  // The producer appends one path at a time while the test thread drains, so a take may find many
  // entries or none. With a single producer the order is fixed: taken[i] must be i.
  std::thread producer([&] {
    for (int i = 0; i < kPerThread; ++i) queue.append({std::to_string(i)});
  });
  for (int i = 0; i < 200; ++i)
    for (auto& p : queue.take_all()) taken.push_back(std::move(p));
  producer.join();
  // Collects what arrived after the last of the 200 takes; it has to follow join(), or late
  // entries would be missed.
  for (auto& p : queue.take_all()) taken.push_back(std::move(p));
  ASSERT_EQ(taken.size(), static_cast<size_t>(kPerThread));
  for (int i = 0; i < kPerThread; ++i) EXPECT_EQ(taken[static_cast<size_t>(i)], std::to_string(i));
}

TEST(PendingFiles, TheCommandDrainsTheQueue) {
  PendingFiles queue;
  Dispatcher dispatcher;
  register_intake_command(dispatcher, queue);
  queue.append({"/x.md"});
  Request take;
  take.name = "take_pending_opened_files";
  std::vector<std::string> bodies;
  // bodies is read right after the loop, so both replies must arrive before dispatch returns.
  for (int i = 0; i < 2; ++i) dispatcher.dispatch(take, [&](Reply r) { bodies.push_back(r.body); });
  EXPECT_EQ(bodies, (std::vector<std::string>{R"(["/x.md"])", "[]"}));
}

TEST(FileUris, OnlyLocalFileUrisBecomePaths) {
  auto paths = file_uris_to_paths({
      "file:///home/u/a%20b.md",
      "file://localhost/home/u/c.md",
      "https://example.org/x.md",
      "quillora-custom:thing",
      "file://otherhost/share/d.md",
      "file:///home/u/%E5%9B%BE.md",
      "file:///home/u/bad%FF.md",
      "not a uri",
  });
  EXPECT_EQ(paths, (std::vector<std::string>{"/home/u/a b.md", "/home/u/c.md", "/home/u/\u56fe.md",
                                             "/home/u/bad\uf7ff.md"}));  // the byte kept, in its page form
}

TEST(SecondLaunch, KeepsExistingFilesResolvedAgainstTheLaunchFolder) {
  TempDir tmp;
  tmp.write("launch/notes.md");
  tmp.write("launch/sub/deep.md");
  tmp.write("elsewhere/abs.md");
  tmp.mkdir("launch/folder");
  // The test process runs somewhere else entirely: relative arguments must not depend on it.
  g_autofree char* own_cwd = g_get_current_dir();
  ASSERT_NE(std::string(own_cwd), tmp / "launch");
  auto files = second_launch_files(
      {"notes.md", "folder", "missing.md", "--verbose", tmp / "elsewhere/abs.md", "./sub/../sub/deep.md",
       "file://" + tmp / "elsewhere/abs.md", "", "https://example.org/a.md"},
      tmp / "launch");
  // Order and duplicates are kept: abs.md is given once as a path and once as a URI, so it appears
  // twice. The folder is dropped although it exists.
  EXPECT_EQ(files, (std::vector<std::string>{tmp / "launch/notes.md", tmp / "elsewhere/abs.md",
                                             tmp / "launch/sub/deep.md", tmp / "elsewhere/abs.md"}));
}

}  // namespace
}  // namespace quillora
