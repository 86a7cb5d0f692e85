/*
 * Puts real files under a temporary home folder that a FileScope covers, asks serve_asset for them
 * and checks the status, type, size and bytes. Paths go in percent-encoded through asset_path, and
 * read_all drains the returned descriptor for comparison with the disk. The refusals cover paths
 * out of scope, files that are no image, and files too costly or blocking to open.
 */
#include "services/asset.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/fs_fixture.h"

namespace quillora {
namespace {

using testing::TempDir;

// The length is given because the literal holds NUL bytes: without it the string would end after
// the 8-byte signature instead of holding all 16 bytes.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// Slashes inside the path are escaped too, so /tmp/a.png is asked for as /%2Ftmp%2Fa.png.
std::string asset_path(const std::string& file) {
  g_autofree char* encoded = g_uri_escape_string(file.c_str(), nullptr, FALSE);
  return std::string("/") + encoded;
}

TEST(ServeAsset, ServesImagesInsideTheScopeOnly) {
  TempDir tmp;
  FileScope scope({tmp / "home"});
  tmp.write("home/\u56fe 1.png", kPng);
  tmp.write("home/Photo.JPG", "jpeg bytes");
  tmp.write("home/no-extension", kPng);
  tmp.write("home/notes.md", "# text");
  tmp.write("home/.hidden/a.png", kPng);
  tmp.write("outside/a.png", kPng);
  tmp.mkdir("home/folder.png");

  struct Case {
    std::string file;
    int status;
    std::string type;
  } cases[] = {
      {tmp / "home/\u56fe 1.png", 200, "image/png"},
      {tmp / "home/Photo.JPG", 200, "image/jpeg"},
      {tmp / "home/no-extension", 200, "image/png"},  // known by its content
      {tmp / "home/notes.md", 415, ""},
      {tmp / "home/missing.png", 404, ""},
      {tmp / "home/folder.png", 404, ""},
      {tmp / "home/.hidden/a.png", 403, ""},
      {tmp / "outside/a.png", 403, ""},
      {tmp / "home/../outside/a.png", 403, ""},
  };
  for (const auto& c : cases) {
    AssetResult r = serve_asset(asset_path(c.file), scope);
    EXPECT_EQ(r.status, c.status) << c.file << ": " << r.body;
    if (c.status == 200) {
      EXPECT_EQ(r.content_type, c.type) << c.file;
      EXPECT_EQ(read_all(r.file.get()), TempDir::read(c.file));
      EXPECT_EQ(r.size, TempDir::read(c.file).size());
    }
  }
  // Once decoded, the first path is not absolute and the second holds a NUL.
  EXPECT_EQ(serve_asset("/relative.png", scope).status, 400);
  EXPECT_EQ(serve_asset("/%2Fa%00b.png", scope).status, 400);
}

TEST(ServeAsset, RefusesHugeImagesAndPipesWithoutReadingThem) {
  TempDir tmp;
  FileScope scope({tmp / "home"});
  std::string huge = tmp.write("home/huge.png", kPng);
  ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(kMaxAssetBytes + 1)), 0);  // sparse: nothing to read
  AssetResult r = serve_asset(asset_path(huge), scope);
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.body, "Image too large: " + huge + " (64 MB)");
  EXPECT_LT(r.file.get(), 0);

  std::string fifo = tmp / "home/pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(serve_asset(asset_path(fifo), scope).status, 404);  // answered at once, not blocked

  // 5,000 letters exceed Linux's limit of 255 bytes for one name, so no such file can exist; the
  // expected answer is still 403, not 404.
  std::string long_path = tmp / "home/" + std::string(5000, 'a') + ".png";
  EXPECT_EQ(serve_asset(asset_path(long_path), scope).status, 403);
}

}  // namespace
}  // namespace quillora
