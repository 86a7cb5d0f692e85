// The git baseline against real repositories made in a temporary home folder.
#include "git/git_baseline.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "policy/scope.h"

namespace quillora {
namespace {

// Sets an environment variable for the lifetime of the guard.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = g_getenv(name)) old_ = old;
    g_setenv(name, value.c_str(), TRUE);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    if (old_)
      g_setenv(name_, old_->c_str(), TRUE);
    else
      g_unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

void write_file(const std::string& path, const std::string& bytes) {
  g_autofree char* dir = g_path_get_dirname(path.c_str());
  g_mkdir_with_parents(dir, 0755);
  std::ofstream(path, std::ios::binary) << bytes;
}

bool exists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }

// Runs git in `dir` with a fixed identity; fails the test when git fails.
void git(const std::string& dir, std::vector<std::string> args) {
  std::vector<std::string> full = {"git", "-c", "user.name=Test", "-c", "user.email=test@example.invalid",
                                   "-c", "init.defaultBranch=main", "-c", "commit.gpgsign=false", "-C", dir};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : full) argv.push_back(a.data());
  argv.push_back(nullptr);
  gint status = 0;
  g_autoptr(GError) error = nullptr;
  ASSERT_TRUE(g_spawn_sync(nullptr, argv.data(), nullptr,
                           static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                    G_SPAWN_STDERR_TO_DEV_NULL),
                           nullptr, nullptr, nullptr, nullptr, &status, &error));
  ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "git " << args[0] << " failed in " << dir;
}

class GitBaselineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_autofree char* tmp = g_dir_make_tmp("git-baseline-XXXXXX", nullptr);
    ASSERT_NE(tmp, nullptr);
    root_ = tmp;
    home_ = root_ + "/home";
    g_mkdir_with_parents(home_.c_str(), 0755);
    // Git must not find a repository above the temporary folder, nor read the machine's
    // configuration.
    env_.push_back(std::make_unique<ScopedEnv>("GIT_CEILING_DIRECTORIES", root_));
    env_.push_back(std::make_unique<ScopedEnv>("GIT_CONFIG_NOSYSTEM", "1"));
    env_.push_back(std::make_unique<ScopedEnv>("HOME", home_));
    options_.home = home_;
  }

  void TearDown() override {
    env_.clear();
    g_autoptr(GFile) dir = g_file_new_for_path(root_.c_str());
    remove_tree(dir);
  }

  static void remove_tree(GFile* file) {
    g_autoptr(GFileEnumerator) children =
        g_file_enumerate_children(file, G_FILE_ATTRIBUTE_STANDARD_NAME, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS,
                                  nullptr, nullptr);
    if (children) {
      GFile* child = nullptr;
      while (g_file_enumerator_iterate(children, nullptr, &child, nullptr, nullptr) && child) remove_tree(child);
    }
    g_file_delete(file, nullptr, nullptr);
  }

  // A repository under the home folder with `files` committed.
  std::string make_repo(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string repo = home_ + "/" + name;
    g_mkdir_with_parents(repo.c_str(), 0755);
    git(repo, {"init", "-q"});
    for (const auto& [rel, bytes] : files) write_file(repo + "/" + rel, bytes);
    if (!files.empty()) {
      git(repo, {"add", "-A"});
      git(repo, {"commit", "-q", "-m", "baseline"});
    }
    return repo;
  }

  std::optional<std::string> baseline(const std::string& path) { return git_baseline(path, options_); }

  std::string root_, home_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  GitBaselineOptions options_;
};

TEST_F(GitBaselineTest, ReturnsCommittedTextNotTheTextOnDisk) {
  const auto repo = make_repo("notes", {{"docs/plan.md", "# Plan\n\ncommitted\n"}, {"Notes.MD", "upper\n"}});
  write_file(repo + "/docs/plan.md", "# Plan\n\nedited on disk\n");
  EXPECT_EQ(baseline(repo + "/docs/plan.md"), "# Plan\n\ncommitted\n");
  // The suffix test ignores case.
  EXPECT_EQ(baseline(repo + "/Notes.MD"), "upper\n");
  // A path with "." and ".." parts is resolved first.
  EXPECT_EQ(baseline(repo + "/docs/./../docs/plan.md"), "# Plan\n\ncommitted\n");
}

TEST_F(GitBaselineTest, NoBaselineCases) {
  const auto repo = make_repo("notes", {{"plan.md", "x\n"}, {"readme.txt", "x\n"}, {"doc.docx", "x\n"}});
  write_file(repo + "/new.md", "not committed\n");
  const auto empty = make_repo("empty", {});
  write_file(empty + "/a.md", "no commit yet\n");
  write_file(home_ + "/loose/a.md", "not in a repository\n");
  // A repository outside the home folder, and one in a sibling whose name only starts
  // with the home folder's name.
  const std::string outside = root_ + "/outside";
  g_mkdir_with_parents(outside.c_str(), 0755);
  git(outside, {"init", "-q"});
  write_file(outside + "/a.md", "x\n");
  git(outside, {"add", "-A"});
  git(outside, {"commit", "-q", "-m", "c"});
  const std::string sibling = home_ + "-other";
  g_mkdir_with_parents(sibling.c_str(), 0755);
  git(sibling, {"init", "-q"});
  write_file(sibling + "/a.md", "x\n");
  git(sibling, {"add", "-A"});
  git(sibling, {"commit", "-q", "-m", "c"});
  // The repository itself answers.
  ASSERT_EQ(baseline(repo + "/plan.md"), "x\n");

  const std::vector<std::string> paths = {
      repo + "/new.md",          // new, not committed
      empty + "/a.md",           // repository without commits
      home_ + "/loose/a.md",     // no repository
      outside + "/a.md",         // outside the home folder
      sibling + "/a.md",         // "/home-other" is not inside "/home"
      repo + "/readme.txt",      // not Markdown
      repo + "/doc.docx",        // not Markdown
      repo + "/missing.md",      // does not exist
      repo + "/plan.md.txt",     // suffix elsewhere
      std::string(repo + "/readme.txt") + '\0' + "x.md",  // a NUL would cut the name short
  };
  for (const auto& path : paths) EXPECT_EQ(baseline(path), std::nullopt) << path;

  for (const std::optional<std::string>& home : {std::optional<std::string>(), std::optional<std::string>(""),
                                                 std::optional<std::string>(home_ + "/elsewhere")}) {
    GitBaselineOptions options = options_;
    options.home = home;
    EXPECT_EQ(git_baseline(repo + "/plan.md", options), std::nullopt) << home.value_or("(unset)");
  }
}

TEST_F(GitBaselineTest, HomeIsComparedByWholeComponentsAsGiven) {
  const auto repo = make_repo("notes", {{"a.md", "x\n"}});
  for (const std::string& home : {home_ + "/", home_ + "//notes/", std::string("/")}) {
    GitBaselineOptions options = options_;
    options.home = home;
    EXPECT_EQ(git_baseline(repo + "/a.md", options), "x\n") << home;
  }
}

TEST_F(GitBaselineTest, FindsTheCommittedFileThroughSymbolicLinks) {
  const auto repo = make_repo("notes", {{"docs/plan.md", "committed\n"}});
  ASSERT_EQ(symlink(repo.c_str(), (home_ + "/link").c_str()), 0);
  ASSERT_EQ(symlink((repo + "/docs/plan.md").c_str(), (home_ + "/plan-link.md").c_str()), 0);
  EXPECT_EQ(baseline(home_ + "/link/docs/plan.md"), "committed\n");
  EXPECT_EQ(baseline(home_ + "/plan-link.md"), "committed\n");
}

TEST_F(GitBaselineTest, BackslashInAFileNameIsNotASeparator) {
  const auto repo = make_repo("notes", {{"a\\b.md", "backslash\n"}, {"a/b.md", "slash\n"}});
  EXPECT_EQ(baseline(repo + "/a\\b.md"), "backslash\n");
  EXPECT_EQ(baseline(repo + "/a/b.md"), "slash\n");
}

TEST_F(GitBaselineTest, InvalidUtf8IsReplaced) {
  const auto repo = make_repo("notes", {{"a.md", "caf\xC3\xA9 \xFF end \xE2\x82"}});
  EXPECT_EQ(baseline(repo + "/a.md"), "caf\xC3\xA9 \xEF\xBF\xBD end \xEF\xBF\xBD");
}

// The bridge command answers only for files inside the access scope: a repository in a hidden
// folder of the home folder is out of the scope's wildcards until the user opens it.
TEST_F(GitBaselineTest, TheCommandKeepsToTheAccessScope) {
  const auto open = make_repo("notes", {{"a.md", "open\n"}});
  const auto hidden = make_repo(".private", {{"a.md", "hidden\n"}});
  FileScope scope({home_});
  Dispatcher dispatcher;
  register_commands(dispatcher, scope);
  auto ask = [&](const std::string& path) {
    Request request;
    request.name = "git_baseline";
    request.body = Json{{"path", path}}.dump();
    request.headers["content-type"] = "application/json";
    auto done = std::make_shared<std::promise<Reply>>();
    auto reply = done->get_future();
    dispatcher.dispatch(request, [done](Reply r) { done->set_value(std::move(r)); });
    return reply.get();
  };
  EXPECT_EQ(ask(open + "/a.md").body, "\"open\\n\"");
  const Reply refused = ask(hidden + "/a.md");
  EXPECT_FALSE(refused.ok());
  EXPECT_TRUE(refused.body.starts_with("Access denied: ")) << refused.body;
  scope.allow_file(hidden + "/a.md");
  EXPECT_EQ(ask(hidden + "/a.md").body, "\"hidden\\n\"");
}

TEST_F(GitBaselineTest, OutputOverTheLimitIsRefused) {
  const auto repo = make_repo("notes", {{"at.md", std::string(64, 'a')}, {"over.md", std::string(65, 'a')},
                                        {"big.md", std::string(1 << 20, 'b')}});
  options_.max_bytes = 64;
  EXPECT_EQ(baseline(repo + "/at.md"), std::string(64, 'a'));
  EXPECT_EQ(baseline(repo + "/over.md"), std::nullopt);
  EXPECT_EQ(baseline(repo + "/big.md"), std::nullopt);
}

// A repository can carry configuration that names programs git would run: a file-system
// monitor, and in a partial clone a remote whose transport is a command, used to fetch a
// blob that is not present. Reading the baseline must start neither.
TEST_F(GitBaselineTest, DoesNotRunProgramsNamedByTheRepository) {
  const auto origin = make_repo("origin", {{"a.md", "committed\n"}});
  git(origin, {"config", "uploadpack.allowFilter", "true"});
  const std::string clone = home_ + "/clone";
  git(home_, {"clone", "-q", "--filter=blob:none", "--no-checkout", "file://" + origin, clone});
  write_file(clone + "/a.md", "on disk\n");

  const std::string marker = root_ + "/marker";
  const std::string program = root_ + "/program.sh";
  write_file(program, "#!/bin/sh\ntouch '" + marker + "'\nexit 1\n");
  g_chmod(program.c_str(), 0755);
  git(clone, {"config", "core.fsmonitor", program});
  git(clone, {"config", "remote.origin.url", "ext::" + program});
  git(clone, {"config", "protocol.ext.allow", "always"});

  EXPECT_EQ(baseline(clone + "/a.md"), std::nullopt);  // the blob is not present locally
  EXPECT_FALSE(exists(marker));
}

// git is looked up through PATH; a stand-in shows what happens when it is missing or hangs.
TEST_F(GitBaselineTest, MissingOrHangingGitGivesNull) {
  const auto repo = make_repo("notes", {{"a.md", "x\n"}});
  g_autofree char* real_git = g_find_program_in_path("git");
  ASSERT_NE(real_git, nullptr);
  const std::string bin = root_ + "/bin";
  g_mkdir_with_parents(bin.c_str(), 0755);
  {
    ScopedEnv path("PATH", bin);
    EXPECT_EQ(baseline(repo + "/a.md"), std::nullopt);
  }
  // A git that answers correctly, but only after a second; its sleep is a child of the
  // script and keeps the output pipe open after the script is killed.
  write_file(bin + "/git", "#!/bin/sh\nsleep 1\nexec '" + std::string(real_git) + "' \"$@\"\n");
  g_chmod((bin + "/git").c_str(), 0755);
  ScopedEnv path("PATH", bin + ":/usr/bin:/bin");
  options_.timeout = std::chrono::milliseconds(200);
  EXPECT_EQ(baseline(repo + "/a.md"), std::nullopt);
  options_.timeout = std::chrono::milliseconds(20'000);
  EXPECT_EQ(baseline(repo + "/a.md"), "x\n");
}

TEST(DecodeUtf8Lossy, ReplacesEachMaximalInvalidPart) {
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain \xE4\xB8\xAD\xF0\x9F\x98\x80", "plain \xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {std::string("nul\0kept", 8), std::string("nul\0kept", 8)},
      {"\x80", r},                          // lone continuation byte
      {"\xE2\x82", r},                      // truncated at the end: one replacement
      {"\xE2\x82x", r + "x"},               // truncated before an ASCII byte
      {"\xC0\xAF", r + r},                  // overlong lead bytes are never valid
      {"\xE0\x80\xAF", r + r + r},          // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF0\x9F\x98", r},                  // truncated four-byte form
      {"\xFF\xFE", r + r},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(decode_utf8_lossy(in), want) << testing::PrintToString(in);
}

}  // namespace
}  // namespace quillora
