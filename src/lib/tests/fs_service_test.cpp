/*
 * Tests the file services end to end: each request goes through a Dispatcher, the reply is
 * awaited, and the result is compared with the real disk. The fixture makes two sibling folders,
 * home inside the FileScope and outside beyond it, so a test can show both what is allowed and
 * that a refusal left nothing behind. JSON services go through call(), while raw bytes go through
 * write(), which carries the path in a header. Error texts are compared in full in many tests, so
 * a change of wording in the services shows up here.
 */
#include "services/fs_service.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>

#include <future>

#include <gtest/gtest.h>

#include "policy/paths.h"
#include "services/safe_write.h"
#include "tests/fs_fixture.h"

namespace quillora {
namespace {

using testing::TempDir;

class FsServiceTest : public ::testing::Test {
 protected:
  // tmp is declared before scope and so is ready when the scope is built from it; changing the
  // order of the members would break this.
  FsServiceTest() : scope({tmp / "home"}) {
    tmp.mkdir("home");
    tmp.mkdir("outside");
    watches = register_fs_services(dispatcher, scope, nullptr);
  }

  // Blocks the test until the callback has delivered the reply, so effects on the disk can be
  // checked right after it returns.
  static Reply wait_for(const Dispatcher& d, const Request& request) {
    auto done = std::make_shared<std::promise<Reply>>();
    auto reply = done->get_future();
    d.dispatch(request, [done](Reply r) { done->set_value(std::move(r)); });
    return reply.get();
  }
  Reply call(const std::string& name, const Json& args) {
    Request request;
    request.name = name;
    request.body = args.dump();
    request.headers["content-type"] = "application/json";
    return wait_for(dispatcher, request);
  }
  // The body is the file's content, byte for byte, so the path travels in the x-path header,
  // percent-encoded to keep spaces and non-ASCII letters out of the header.
  Reply write(const std::string& path, const std::string& bytes) {
    Request request;
    request.name = "fs_write_bytes";
    request.body = bytes;
    request.headers["content-type"] = "application/octet-stream";
    g_autofree char* encoded = g_uri_escape_string(path.c_str(), nullptr, FALSE);
    request.headers["x-path"] = encoded;
    return wait_for(dispatcher, request);
  }
  // A write that breaks off half-way: 10,000 bytes under a file size limit of 4,096.
  Reply write_over_size_limit(const std::string& path) {
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with "File too large" instead, so this must come before the limit is lowered.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, so it can be raised again afterwards. It holds for the whole
    // process, including any thread that does the writing, and write() waits for the reply before
    // it is restored.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    Reply r = write(path, std::string(10000, 'x'));
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    return r;
  }
  std::string home(const std::string& rel) const { return tmp / ("home/" + rel); }
  // Lists hidden names too, so a forgotten temporary file shows up. The names are sorted because
  // the folder is read in no fixed order, and a folder that cannot be opened gives an empty list.
  std::vector<std::string> names_in(const std::string& dir) const {
    std::vector<std::string> names;
    GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
    while (const char* n = d ? g_dir_read_name(d) : nullptr) names.emplace_back(n);
    if (d) g_dir_close(d);
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir tmp;
  FileScope scope;
  Dispatcher dispatcher;
  std::shared_ptr<WatchRegistry> watches;
};

TEST_F(FsServiceTest, PathsOutsideTheScopeAreRefusedWithoutEffect) {
  std::string secret = tmp.write("outside/secret.md", "old");
  std::string fresh = tmp / "outside/new";
  std::string via_link = tmp.symlink("home/link", tmp / "outside");
  std::string up;  // climbs to the root from any of these paths
  // Extra ".." parts at the root stay at the root, so 40 of them are enough for any depth used
  // here. As a whole string, secret + NUL + up + home/x normalises to home/x, inside the scope,
  // while a system call stops at the NUL and would open secret.
  for (int i = 0; i < 40; ++i) up += "/..";
  const std::pair<const char*, Json> calls[] = {
      {"fs_read_text", {{"path", secret}}},
      {"fs_read_bytes", {{"path", via_link + "/secret.md"}}},
      {"fs_create_new", {{"path", fresh}}},
      {"fs_read_dir", {{"path", tmp / "outside"}}},
      {"fs_stat", {{"path", secret}}},
      {"fs_exists", {{"path", secret}}},
      {"fs_mkdir", {{"path", fresh}, {"recursive", true}}},
      {"fs_watch", {{"path", secret}, {"recursive", false}, {"delayMs", 10}}},
      {"fs_read_text", {{"path", home("../outside/secret.md")}}},
      // A NUL ends the path for the system call, but not for a check of the whole string.
      {"fs_read_text", {{"path", secret + '\0' + up + home("x")}}},
      {"fs_read_dir", {{"path", tmp / "outside" + '\0' + up + home("")}}},
      {"fs_create_new", {{"path", fresh + '\0' + up + home("x")}}},
      {"fs_mkdir", {{"path", fresh + '\0' + up + home("x")}, {"recursive", true}}},
  };
  for (const auto& [name, args] : calls) {
    Reply r = call(name, args);
    EXPECT_EQ(r.status, 400) << name;
    EXPECT_TRUE(r.body.starts_with("Access denied: ")) << name << ": " << r.body;
  }
  EXPECT_FALSE(write(secret, "new").ok());
  EXPECT_FALSE(write(via_link + "/secret.md", "new").ok());
  EXPECT_FALSE(write(secret + '\0' + up + home("x"), "new").ok());
  // An error reply alone would not prove that nothing happened: the old text must still be there,
  // no new entry may exist and no watch may be registered.
  EXPECT_EQ(TempDir::read(secret), "old");
  EXPECT_FALSE(g_file_test(fresh.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_EQ(watches->size(), 0u);
}

TEST_F(FsServiceTest, ArgumentsThatDoNotFitAreRejected) {
  EXPECT_EQ(call("fs_read_text", Json::object()).body, "Missing argument: path");
  EXPECT_EQ(call("fs_read_text", {{"path", 3}}).body, "Missing argument: path");
  EXPECT_EQ(call("fs_mkdir", {{"path", home("d")}, {"recursive", "yes"}}).status, 400);
  // WatchRegistry::add takes an unsigned delay, in which -1 would turn into a huge number, so a
  // negative value has to be refused before that.
  EXPECT_EQ(call("fs_watch", {{"path", home("")}, {"delayMs", -1}}).status, 400);
  // Built by hand, because write() always sets the header.
  Request no_header;
  no_header.name = "fs_write_bytes";
  EXPECT_EQ(wait_for(dispatcher, no_header).body, "Missing X-Path header");
}

TEST_F(FsServiceTest, ReadTextDecodesUtf8WithoutByteOrderMark) {
  // Each row holds the bytes on disk and the text expected from them. The literal with the inner
  // mark is split before "b", since b is a hex digit and would otherwise be read as part of the
  // escape.
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"# Title\n", "# Title\n"},
      {"\xEF\xBB\xBF# Title", "# Title"},
      {"\xEF\xBB\xBF", ""},
      {"a\xEF\xBB\xBF" "b", "a\xEF\xBB\xBF" "b"},  // only a leading mark is removed
      {"caf\xE9 \xFF!", "caf\uFFFD \uFFFD!"},
      {"\xE4\xB8\xAD\xE6", "\xE4\xB8\xAD\uFFFD"},  // cut off after a lead byte
      {std::string("a\0b", 3), "a\uFFFDb"},                // a NUL never reaches the page
  };
  for (const auto& c : cases) {
    std::string p = tmp.write("home/doc.md", c.bytes);
    Reply r = call("fs_read_text", {{"path", p}});
    EXPECT_TRUE(r.ok());
    // rfind with position 0 tests for a prefix, so a charset may follow the type.
    EXPECT_EQ(r.content_type.rfind("text/plain", 0), 0u);
    EXPECT_EQ(r.body, c.text);
    // The same file read as bytes must come back unchanged, with its mark, NUL and invalid bytes.
    EXPECT_EQ(call("fs_read_bytes", {{"path", p}}).body, c.bytes);
  }
  EXPECT_EQ(call("fs_read_text", {{"path", home("missing.md")}}).body,
            "Cannot read " + home("missing.md") + ": No such file or directory");
  EXPECT_FALSE(call("fs_read_bytes", {{"path", home("")}}).ok());
}

TEST_F(FsServiceTest, ReadsOnlyRegularFilesOfBoundedSize) {
  // A named pipe must be refused at once, not block the file worker until someone writes.
  ASSERT_EQ(mkfifo(home("pipe.md").c_str(), 0600), 0);
  EXPECT_EQ(call("fs_read_text", {{"path", home("pipe.md")}}).body, "Cannot read " + home("pipe.md") + ": not a regular file");
  // A huge file is refused before anything is read (sparse: it takes no disk space).
  tmp.write("home/huge.md");
  // 600 MB is 629,145,600 bytes, above the 536,870,912 of the 512 MB limit named in the message.
  ASSERT_EQ(truncate(home("huge.md").c_str(), off_t{600} * 1024 * 1024), 0);
  EXPECT_EQ(call("fs_read_bytes", {{"path", home("huge.md")}}).body,
            "Cannot read " + home("huge.md") + ": the file is too large (600 MB; the limit is 512 MB)");
  // The worker is still free for the next request.
  tmp.write("home/ok.md", "fine");
  EXPECT_EQ(call("fs_read_text", {{"path", home("ok.md")}}).body, "fine");
}

TEST_F(FsServiceTest, WriteCreatesOrReplacesAndLeavesNoTemporaryFile) {
  // The "%20" is part of the name itself: decoding the header twice would turn it into a space and
  // write to another file, which the list of names below would reveal.
  std::string name = "\u56fe 1 %20 #.md";
  ASSERT_TRUE(write(home(name), "first").ok());
  EXPECT_EQ(TempDir::read(home(name)), "first");
  ASSERT_TRUE(write(home(name), std::string("bin\0ary", 7)).ok());
  EXPECT_EQ(TempDir::read(home(name)), std::string("bin\0ary", 7));
  EXPECT_EQ(names_in(tmp / "home"), std::vector<std::string>{name});
  EXPECT_EQ(call("fs_read_text", {{"path", home(name)}}).status, 200);
}

TEST_F(FsServiceTest, WriteKeepsPermissionsAndReplacesTheTargetOfALink) {
  std::string real = tmp.write("home/real.md", "old");
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  // The target is relative, so it has to be resolved against the link's folder and not the working
  // directory.
  std::string link = tmp.symlink("home/link.md", "real.md");
  ASSERT_TRUE(write(link, "new").ok());
  struct stat st;
  // lstat looks at the link itself, to show that it was not replaced by a plain file; the stat
  // below follows it to the target.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(TempDir::read(real), "new");
}

TEST_F(FsServiceTest, FailedWriteKeepsTheOldContent) {
  std::string dir = tmp.mkdir("home/folder.md");
  tmp.write("home/folder.md/inside", "x");
  Reply r = write(dir, "text");
  EXPECT_EQ(r.body, "Cannot write " + dir + ": Is a directory");
  EXPECT_EQ(TempDir::read(dir + "/inside"), "x");

  EXPECT_EQ(write(home("no-such-folder/a.md"), "text").body,
            "Cannot write " + home("no-such-folder/a.md") + ": No such file or directory");

  // A write that breaks off half-way (here: the file size limit) must not touch the file.
  std::string doc = tmp.write("home/doc.md", "old content");
  r = write_over_size_limit(doc);
  EXPECT_EQ(r.body, "Cannot write " + doc + ": File too large");
  EXPECT_EQ(TempDir::read(doc), "old content");
  // Neither failed save may leave a temporary file, nor may the missing folder have been created.
  EXPECT_EQ(names_in(tmp / "home"), (std::vector<std::string>{"doc.md", "folder.md"}));
}

TEST_F(FsServiceTest, WriteKeepsHardLinksOneFileAndRestoresOnFailure) {
  std::string doc = tmp.write("home/doc.md", "old");
  std::string other = home("other-name.md");
  // Both names now stand for one file. Renaming a fresh copy over doc would leave the other name
  // with the old text, so this case has to be written in place.
  ASSERT_EQ(link(doc.c_str(), other.c_str()), 0);
  ASSERT_TRUE(write(doc, "new text").ok());
  EXPECT_EQ(TempDir::read(other), "new text");
  // The new text is shorter on purpose: 5 bytes over the 8 of "new text" would read "shortext" if
  // the file were not cut to length.
  ASSERT_TRUE(write(other, "short").ok());
  EXPECT_EQ(TempDir::read(doc), "short");

  // Breaking off half-way through the in-place write puts the old content back.
  Reply r = write_over_size_limit(doc);
  EXPECT_EQ(r.body, "Cannot write " + doc + ": File too large");
  EXPECT_EQ(TempDir::read(other), "short");
  EXPECT_EQ(names_in(tmp / "home"), (std::vector<std::string>{"doc.md", "other-name.md"}));
}

TEST_F(FsServiceTest, SaveRemovesTemporaryFilesOfKilledSavesButNotOfRunningOnes) {
  // Moves a file's access and modification times into the past, so that it looks left over from an
  // earlier save.
  auto age = [](const std::string& p, time_t seconds) {
    struct timespec times[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  };
  std::string killed = tmp.write("home/.quillora-save-a1B2c3", std::string(1000, 'k'));
  std::string killed_new = tmp.write("home/.quillora-new-Zz9Yy8", "k");
  std::string running = tmp.write("home/.quillora-save-r7R7r7", "r");
  std::string fresh = tmp.write("home/.quillora-new-f5F5f5", "f");
  std::string lookalike = tmp.write("home/.quillora-save-notours.md", "user file");
  // Each survivor is kept for one reason only: the running file is old but locked, the lookalike
  // is old but has another form of name, and the fresh one is left out here because its age is
  // what protects it.
  for (const auto& p : {killed, killed_new, running, lookalike}) age(p, 600);
  int held = open(running.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  // An flock belongs to the open file description, so it also conflicts with a separate open of
  // the file in this same process. It is held until the save below has finished.
  ASSERT_EQ(flock(held, LOCK_EX), 0);  // a save still writing holds its file locked

  ASSERT_TRUE(write(home("doc.md"), "text").ok());
  close(held);
  EXPECT_EQ(names_in(tmp / "home"),
            (std::vector<std::string>{".quillora-new-f5F5f5", ".quillora-save-notours.md", ".quillora-save-r7R7r7", "doc.md"}));
}

TEST_F(FsServiceTest, NamesThatAreNotUtf8AreListedReadAndWrittenByTheNamesTheListingGave) {
  const std::string raw = "caf\xe9 \xff.md";  // Latin-1 bytes, as old archives hold them
  tmp.write("home/sub \xe9/" + raw, "# caf\xc3\xa9");
  tmp.write("home/trailing space.md ", "# spaced");

  Reply tree = call("fs_read_dir_tree", {{"path", home("")}});
  ASSERT_TRUE(tree.ok()) << tree.body;
  Json listings = Json::parse(tree.body)["listings"];
  // The listing is JSON and cannot hold the raw byte, so folders appear in it under the spelling
  // that path_to_page gives.
  const std::string sub = path_to_page(home("sub \xe9"));
  ASSERT_TRUE(listings.contains(sub)) << tree.body;
  // Index 0 is enough because this folder holds a single file.
  const std::string name = listings[sub]["files"][0].get<std::string>();
  EXPECT_EQ(name, path_to_page(raw));

  Reply listed = call("fs_read_dir", {{"path", sub}});
  EXPECT_EQ(Json::parse(listed.body)[0]["name"], name);
  EXPECT_EQ(call("fs_read_text", {{"path", sub + "/" + name}}).body, "# caf\xc3\xa9");
  ASSERT_TRUE(write(sub + "/" + name, "saved").ok());
  // Read back by the raw name: had the save created a second file under the page's spelling, the
  // old text would still be here.
  EXPECT_EQ(TempDir::read(home("sub \xe9/" + raw)), "saved");
  EXPECT_EQ(call("fs_read_text", {{"path", home("trailing space.md ")}}).body, "# spaced");
}

TEST_F(FsServiceTest, ReadOnlyFileOrFolderIsNotWritten) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  std::string locked = tmp.write("home/locked.md", "old");
  // Renaming a copy over a file needs write permission on the folder only, so a read-only file
  // would not stop such a save by itself; the refusal has to come from a check of the file.
  chmod(locked.c_str(), 0444);
  EXPECT_EQ(write(locked, "new").body, "Cannot write " + locked + ": Permission denied");
  EXPECT_EQ(TempDir::read(locked), "old");
  std::string doc = tmp.write("home/ro/doc.md", "old");
  // Here the file is writable but its folder is not, so no temporary file can be made beside it.
  chmod((tmp / "home/ro").c_str(), 0555);
  EXPECT_EQ(write(doc, "new").body, "Cannot write " + doc + ": Permission denied");
  EXPECT_EQ(TempDir::read(doc), "old");
}

TEST_F(FsServiceTest, CreateNewOnlyWhereNothingExists) {
  std::string p = home("new.md");
  EXPECT_TRUE(call("fs_create_new", {{"path", p}}).ok());
  EXPECT_EQ(TempDir::read(p), "");
  // Gives the file some content, so that a second creation that emptied it would be noticed.
  tmp.write("home/new.md", "kept");
  EXPECT_EQ(call("fs_create_new", {{"path", p}}).body, "Cannot create " + p + ": File exists");
  EXPECT_EQ(TempDir::read(p), "kept");
}

TEST_F(FsServiceTest, DirectoryListingStatExistsAndMkdir) {
  tmp.write("home/a.md", "12345");
  tmp.write("home/sub/deeper.md");
  tmp.symlink("home/link", tmp / "home/sub");
  Json listing = Json::parse(call("fs_read_dir", {{"path", home("")}}).body);
  // Keyed by name, so the checks do not depend on the order of the listing.
  std::map<std::string, Json> by_name;
  for (auto& e : listing) by_name[e["name"]] = e;
  ASSERT_EQ(by_name.size(), 3u);  // one level only
  EXPECT_EQ(by_name["a.md"], Json({{"name", "a.md"}, {"isDirectory", false}, {"isFile", true}, {"isSymlink", false}}));
  EXPECT_EQ(by_name["sub"], Json({{"name", "sub"}, {"isDirectory", true}, {"isFile", false}, {"isSymlink", false}}));
  // The link points to a folder, yet it is described as itself and not as its target: neither
  // directory nor file.
  EXPECT_EQ(by_name["link"], Json({{"name", "link"}, {"isDirectory", false}, {"isFile", false}, {"isSymlink", true}}));

  Json info = Json::parse(call("fs_stat", {{"path", home("a.md")}}).body);
  EXPECT_EQ(info["isFile"], true);
  EXPECT_EQ(info["size"], 5);
  // The time is in milliseconds; a value in seconds would be a thousand times smaller and fail
  // this check.
  EXPECT_GT(info["mtime"].get<double>(), 1.6e12);
  EXPECT_EQ(info["readonly"], false);
  EXPECT_EQ(Json::parse(call("fs_stat", {{"path", home("link")}}).body)["isSymlink"], true);
  EXPECT_FALSE(call("fs_stat", {{"path", home("gone")}}).ok());

  EXPECT_EQ(call("fs_exists", {{"path", home("a.md")}}).body, "true");
  EXPECT_EQ(call("fs_exists", {{"path", home("gone")}}).body, "false");

  // The parent x is missing, so the plain form must fail. It has to run before the recursive call,
  // which creates x.
  EXPECT_FALSE(call("fs_mkdir", {{"path", home("x/y")}, {"recursive", false}}).ok());
  EXPECT_TRUE(call("fs_mkdir", {{"path", home("x/y")}, {"recursive", true}}).ok());
  EXPECT_TRUE(g_file_test(home("x/y").c_str(), G_FILE_TEST_IS_DIR));
}

TEST_F(FsServiceTest, DirectoryTreeListsVisibleFoldersInOneRequest) {
  tmp.write("home/root/a.md");
  tmp.write("home/root/notes/b.md");
  tmp.write("home/root/notes/deep/c.md");
  tmp.write("home/root/.git/config");
  tmp.mkdir("home/root/empty");
  // Points out of the scope, so following it would also list a folder that may not be read.
  tmp.symlink("home/root/link", tmp / "outside");
  Json tree = Json::parse(call("fs_read_dir_tree", {{"path", home("root")}}).body);
  std::vector<std::string> listed;
  for (auto& [path, entries] : tree["listings"].items()) listed.push_back(path);
  std::sort(listed.begin(), listed.end());
  // Hidden folders are never descended into; links are entries, not folders to walk.
  EXPECT_EQ(listed, (std::vector<std::string>{home("root"), home("root/empty"), home("root/notes"),
                                              home("root/notes/deep")}));
  // Names only, split by kind; hidden entries are left out and a link is not a folder.
  EXPECT_EQ(tree["listings"][home("root/notes")], Json({{"dirs", {"deep"}}, {"files", {"b.md"}}}));
  // A copy whose arrays are sorted before comparing; the notes folder above has one entry of each
  // kind and needs no sorting.
  Json top = tree["listings"][home("root")];
  std::sort(top["dirs"].begin(), top["dirs"].end());
  std::sort(top["files"].begin(), top["files"].end());
  EXPECT_EQ(top, Json({{"dirs", {"empty", "notes"}}, {"files", {"a.md", "link"}}}));
  EXPECT_TRUE(tree["errors"].empty());
  EXPECT_EQ(tree["complete"], true);
  EXPECT_FALSE(call("fs_read_dir_tree", {{"path", tmp / "outside"}}).ok());
}

TEST(SaveTempName, RecognisesOnlyItsOwnNames) {
  // The prefix decides the flag: "save" gives true and "new" gives false.
  EXPECT_EQ(parse_save_temp_name(".quillora-save-a1B2c3")->replaces, true);
  EXPECT_EQ(parse_save_temp_name(".quillora-new-a1B2c3")->replaces, false);
  // The prefix alone is not enough; without a suffix the name is not recognised.
  EXPECT_FALSE(parse_save_temp_name(".quillora-save-"));
  EXPECT_FALSE(parse_save_temp_name("notes.md"));
}

}  // namespace
}  // namespace quillora
