/*
 * Checks the rules that decide which paths and URLs may be used. The scope tests build a real
 * folder tree with links, grant folders or files, and then ask FileScope about paths that reach
 * the tree directly, through links, through ".." or through names that do not exist yet. The
 * remaining tests cover the parts beside it: resolving a path whose end may be missing, carrying
 * arbitrary path bytes to the page and back as valid UTF-8, and filtering URLs by scheme.
 */
#include "policy/paths.h"
#include "policy/scope.h"

#include <gtest/gtest.h>

#include "tests/fs_fixture.h"

namespace quillora {
namespace {

using testing::TempDir;

// home/      notes.md, sub/deep/a.md, .hidden/secret.md,
//            link-in -> home/sub, link-out -> outside/x.md, link-out-dir -> outside
// outside/   x.md, dir/a.md, dir/sub/b.md, dir/.git/config, a*[1]?.md, a1.md,
//            via-link -> outside/dir
class ScopeTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each TEST_F, so every scope test starts with its own copy
  // of this tree and no grants from another test.
  void SetUp() override {
    tmp.write("home/notes.md", "n");
    tmp.write("home/sub/deep/a.md", "a");
    tmp.write("home/.hidden/secret.md", "s");
    tmp.write("outside/x.md", "x");
    tmp.write("outside/dir/a.md", "a");
    tmp.write("outside/dir/sub/b.md", "b");
    tmp.write("outside/dir/.git/config", "c");
    tmp.write("outside/a*[1]?.md", "special");
    tmp.write("outside/a1.md", "plain");
    tmp.symlink("home/link-in", tmp / "home/sub");
    tmp.symlink("home/link-out", tmp / "outside/x.md");
    tmp.symlink("home/link-out-dir", tmp / "outside");
    tmp.symlink("outside/via-link", "dir");  // relative target
  }
  std::string home() const { return tmp / "home"; }
  std::string out(const std::string& rel) const { return tmp / ("outside/" + rel); }

  TempDir tmp;
};

TEST_F(ScopeTest, StartFoldersGrantEverythingVisibleBelowThemAndNothingElse) {
  // The empty start folder must add nothing. If it were taken as the root or the current folder,
  // the cases for outside/x.md, "notes.md" and "" below would turn true.
  FileScope scope({home(), ""});
  const std::string h = home();
  // The "missing/.." rows matter because a missing name ends the part of the path that exists on
  // disk. After ".." cancels it, the walk is back in home, where link-out-dir is a real link and
  // still has to be followed to see that it leads outside.
  struct Case {
    std::string path;
    bool allowed;
  } cases[] = {
      {h, true},
      {h + "/notes.md", true},
      {h + "/sub/deep/a.md", true},
      {h + "/./sub//deep/a.md", true},
      {h + "/not-yet.md", true},               // a file about to be written
      {h + "/new-folder/new.md", true},
      {h + "/.hidden", false},                 // wildcards never match hidden names
      {h + "/.hidden/secret.md", false},
      {h + "/.new-hidden/x.md", false},
      {h + "/link-in/deep/a.md", true},        // link pointing inside
      {h + "/link-out", false},                // link pointing outside
      {h + "/link-out-dir/x.md", false},
      {h + "/link-out-dir/new.md", false},     // new file in a linked folder outside
      {h + "/../outside/x.md", false},
      {h + "/missing/../../outside/x.md", false},
      {h + "/missing/../../outside/new.md", false},
      {h + "/missing/../link-out-dir/new.md", false},
      {out("x.md"), false},
      {"notes.md", false},                     // relative paths never pass
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.allows(c.path), c.allowed) << c.path;
  // check() gives the refusal text for a path that is not allowed and nullopt for one that is, so
  // an empty optional means access is granted.
  EXPECT_EQ(scope.check(out("x.md")), "Access denied: " + out("x.md") + " is outside the allowed folders");
  EXPECT_EQ(scope.check(h + "/notes.md"), std::nullopt);
}

TEST_F(ScopeTest, PathHoldingNulIsRefusedWhateverFollowsIt) {
  FileScope scope({home()});
  // The two readings of this string disagree. Code that stops at the NUL sees /etc/hostname, while
  // code that walks the whole string lets the two ".." cancel "hostname\0" and "etc" and ends up
  // at home/x, inside the scope.
  const std::string escape = std::string("/etc/hostname") + '\0' + "/../.." + home() + "/x";
  EXPECT_FALSE(scope.allows(escape));
  EXPECT_EQ(scope.check(escape), "Access denied: the path holds a NUL character");
  // A NUL at the very end is refused too, although the part before it names an allowed file.
  EXPECT_FALSE(scope.allows(home() + std::string("/notes.md") + '\0'));
  // A grant holding a NUL grants nothing, not even the part before it.
  scope.allow_file(out("x.md") + '\0' + "y");
  EXPECT_FALSE(scope.allows(out("x.md")));
}

TEST_F(ScopeTest, FileGrantIsExactEvenWithWildcardCharactersOrHiddenNames) {
  FileScope scope({home()});
  scope.allow_file(out("a*[1]?.md"));
  scope.allow_file(home() + "/.hidden/secret.md");
  EXPECT_TRUE(scope.allows(out("a*[1]?.md")));
  EXPECT_FALSE(scope.allows(out("a1.md")));
  EXPECT_FALSE(scope.allows(out("x.md")));
  // This is the folder holding the granted file, with a trailing slash; a file grant does not
  // extend to its parent.
  EXPECT_FALSE(scope.allows(out("")));
  // Naming a hidden file exactly lifts the rule that hides it, but only for that file: its
  // neighbour in .hidden stays refused.
  EXPECT_TRUE(scope.allows(home() + "/.hidden/secret.md"));
  EXPECT_FALSE(scope.allows(home() + "/.hidden/other.md"));
}

// Both scopes get the same folder and differ only in the recursive flag, so each row shows what
// the flag changes. Hidden names such as .git stay refused in both. The row "dirt/a.md" guards
// against comparing plain string prefixes, since "dirt" starts with "dir" but is another folder.
TEST_F(ScopeTest, FolderDialogGrantsDirectEntriesOnlyAndDropGrantsAllDepths) {
  FileScope dialog({home()});
  dialog.allow_dir(out("dir"), /*recursive=*/false);
  FileScope drop({home()});
  drop.allow_dir(out("dir"), /*recursive=*/true);
  struct Case {
    std::string rel;
    bool by_dialog, by_drop;
  } cases[] = {
      {"dir", true, true},
      {"dir/a.md", true, true},
      {"dir/new.md", true, true},
      {"dir/sub", true, true},          // can be listed ...
      {"dir/sub/b.md", false, true},    // ... but nothing inside it is read
      {"dir/.git", false, false},
      {"dir/.git/config", false, false},
      {"x.md", false, false},
      {"dirt/a.md", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dialog.allows(out(c.rel)), c.by_dialog) << c.rel;
    EXPECT_EQ(drop.allows(out(c.rel)), c.by_drop) << c.rel;
  }
}

TEST_F(ScopeTest, GrantMadeThroughALinkedFolderCoversTheChosenPath) {
  FileScope scope({home()});
  // via-link leads to outside/dir, so the grant is valid for the path as chosen and for the file
  // it resolves to. It still covers one file, not the rest of the linked folder.
  scope.allow_file(out("via-link/a.md"));
  EXPECT_TRUE(scope.allows(out("via-link/a.md")));
  EXPECT_TRUE(scope.allows(out("dir/a.md")));  // the same file
  EXPECT_FALSE(scope.allows(out("via-link/sub/b.md")));
}

TEST(ResolvePath, FollowsLinksAndKeepsTheMissingTail) {
  TempDir tmp;
  tmp.write("real/f.md");
  tmp.symlink("ln", tmp / "real");
  tmp.symlink("loop", tmp / "loop");
  // Expected values are built from tmp itself, so they hold only while the path of the temporary
  // folder contains no links.
  EXPECT_EQ(resolve_path(tmp / "ln/f.md"), tmp / "real/f.md");
  EXPECT_EQ(resolve_path(tmp / "ln/../real/./f.md"), tmp / "real/f.md");
  // ln becomes real, the missing "new" is cancelled by "..", and new2.md stays as the tail
  // although it does not exist.
  EXPECT_EQ(resolve_path(tmp / "ln/new/../new2.md"), tmp / "real/new2.md");
  // A link to itself can never be resolved, so the result is nullopt rather than a path with the
  // link left in it.
  EXPECT_EQ(resolve_path(tmp / "loop/x"), std::nullopt);
  EXPECT_EQ(resolve_path("relative/x"), std::nullopt);
  EXPECT_EQ(resolve_path("/.."), "/");
}

// A byte that is not part of valid UTF-8 is shown as the character 0xF700 plus the byte, so 0xE9
// becomes U+F7E9. Real characters from U+F780 to U+F7FF are split into bytes and shown the same
// way; otherwise a name with U+F7E9 and one with the bare byte 0xE9 would look alike and could not
// be turned back.
TEST(PagePaths, EveryByteSequenceCrossesTheBridgeExactly) {
  struct Case {
    std::string bytes;
    std::string text;  // what the page sees
  } cases[] = {
      {"/home/u/notes.md", "/home/u/notes.md"},
      {"/home/u/\u56fe 1 .md", "/home/u/\u56fe 1 .md"},               // valid UTF-8 unchanged
      {"/home/u/caf\xe9.md", "/home/u/caf\uf7e9.md"},                // Latin-1 byte
      {"/x/\xff\xfe", "/x/\uf7ff\uf7fe"},
      {"/x/\xe5\x9b/y", "/x/\uf7e5\uf79b/y"},                       // truncated sequence before "/"
      {"/x/\xed\xa0\x80", "/x/\uf7ed\uf7a0\uf780"},               // an encoded surrogate is not UTF-8
      {"/x/\uf7e9", "/x/\uf7ef\uf79f\uf7a9"},                       // the range itself, byte by byte
      {"/x/\uf77f\uf800", "/x/\uf77f\uf800"},                       // its neighbours pass as they are
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_to_page(c.bytes), c.text) << c.bytes;
    EXPECT_TRUE(g_utf8_validate(path_to_page(c.bytes).c_str(), -1, nullptr)) << c.bytes;
    EXPECT_EQ(path_from_page(path_to_page(c.bytes)), c.bytes) << c.bytes;
  }
  // Joining and splitting at "/" commute with the conversion, so the page may build paths.
  EXPECT_EQ(path_to_page("/a/\xe9") + "/" + path_to_page("\xff.md"), path_to_page("/a/\xe9/\xff.md"));
}

// The scheme is compared whole and without regard to case: "HTTP:" passes, but "httpx:" does not,
// although it starts with an allowed name. A leading space is not skipped.
TEST(UrlScope, OnlyWebMailAndPhoneSchemes) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.org/a", true}, {"HTTP://example.org", true}, {"mailto:a@b.c", true},
      {"Tel:+123", true},              {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
      {"asset://localhost/x", false},  {"/relative/path", false},      {"", false},
      {" https://x", false},           {"httpx://x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_allowed(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace quillora
