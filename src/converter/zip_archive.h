#pragma once
// Reading members of a ZIP package (DOCX, XLSX) held in memory, through libzip.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct zip;

namespace quillora {

// Largest decompressed member the converters read.
inline constexpr std::uint64_t kMaxZipEntryBytes = 100ull * 1024 * 1024;

// Largest amount of decompressed text the converters read from one package, all members
// together. Members may share one compressed stream, so many small entries can otherwise
// decompress to far more than the archive's size suggests.
inline constexpr std::uint64_t kMaxPackageReadBytes = 64ull * 1024 * 1024;

struct ZipCloser {
  void operator()(zip* archive) const;
};
using ZipPtr = std::unique_ptr<zip, ZipCloser>;

// Opens `bytes` (which must outlive the archive) read-only. On failure returns the reader's
// error text.
std::variant<ZipPtr, std::string> open_zip(std::string_view bytes);

// The member names in the archive's own order.
std::vector<std::string> zip_member_names(zip* archive);

// The uncompressed size the archive records for a member (0 when unknown or missing). Only
// a hint: a forged archive may understate it.
std::uint64_t zip_recorded_size(zip* archive, const std::string& name);

// Whether a member named exactly `name` exists.
bool zip_has_member(zip* archive, const std::string& name);

struct ZipEntryText {
  bool ok;
  std::string text;  // the member's UTF-8 text when ok, else the one-line message
  bool over_limit = false;  // not ok because the member is larger than the limit asked for
};

// The whole text of the member named exactly `name`. Never decompresses more than `max`
// bytes (at most kMaxZipEntryBytes), whatever sizes the archive records.
ZipEntryText read_zip_entry(zip* archive, const std::string& name, std::uint64_t max = kMaxZipEntryBytes);

// Reads members against one budget for the whole package: each read takes what it got
// from `left`; a member that would pass it fails with over_limit set.
class PackageReader {
 public:
  explicit PackageReader(zip* archive, std::uint64_t budget = kMaxPackageReadBytes) : archive_(archive), left_(budget) {}
  ZipEntryText read(const std::string& name);
  bool exhausted() const { return exhausted_; }

 private:
  zip* archive_;
  std::uint64_t left_;
  bool exhausted_ = false;
};

}  // namespace quillora
