// A throw-away folder for tests that touch the disk, removed with everything in it.
#pragma once

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace quillora::testing {

// Owns one fresh folder from construction to destruction. It cannot be copied, since the first
// copy destroyed would delete the folder under the other.
class TempDir {
 public:
  TempDir() {
    g_autoptr(GError) error = nullptr;
    g_autofree char* dir = g_dir_make_tmp("quillora-test-XXXXXX", &error);
    // A constructor cannot use ASSERT, so the failure is recorded and path_ stays empty, which
    // tells the destructor that there is nothing to remove.
    if (!dir) ADD_FAILURE() << error->message;
    // The real form, so that paths built here compare equal to resolved ones.
    g_autofree char* real = dir ? realpath(dir, nullptr) : nullptr;
    path_ = real ? real : "";
  }
  ~TempDir() {
    if (!path_.empty()) remove_tree(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Only joins text and resolves nothing, so tests can build paths such as home/../outside on
  // purpose.
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  // Creates a file (and its folders) with the given content; returns its path.
  std::string write(const std::string& rel, const std::string& content = "") const {
    std::string p = *this / rel;
    g_autofree char* dir = g_path_get_dirname(p.c_str());
    g_mkdir_with_parents(dir, 0755);
    EXPECT_TRUE(g_file_set_contents(p.c_str(), content.data(), static_cast<gssize>(content.size()), nullptr)) << p;
    return p;
  }
  std::string mkdir(const std::string& rel) const {
    std::string p = *this / rel;
    g_mkdir_with_parents(p.c_str(), 0755);
    return p;
  }
  std::string symlink(const std::string& rel, const std::string& target) const {
    std::string p = *this / rel;
    // The leading :: is needed because this method hides the system call of the same name.
    EXPECT_EQ(::symlink(target.c_str(), p.c_str()), 0) << p;
    return p;
  }

  static std::string read(const std::string& p) {
    g_autofree char* data = nullptr;
    gsize len = 0;
    // A marker instead of an empty string, so that a missing file is not mistaken for an empty
    // one.
    if (!g_file_get_contents(p.c_str(), &data, &len, nullptr)) return "<unreadable>";
    return std::string(data, len);
  }

 private:
  static void remove_tree(const std::string& p) {
    struct stat st;
    // lstat does not follow links: a link to a folder is unlinked itself and the folder's content
    // is left alone.
    if (lstat(p.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
      // Tests may take away write permission on a folder, and without it the entries inside could
      // not be deleted.
      chmod(p.c_str(), 0755);
      if (GDir* dir = g_dir_open(p.c_str(), 0, nullptr)) {
        while (const char* name = g_dir_read_name(dir)) remove_tree(p + "/" + name);
        g_dir_close(dir);
      }
      g_rmdir(p.c_str());
    } else {
      g_unlink(p.c_str());
    }
  }

  std::string path_;
};

}  // namespace quillora::testing
