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

struct ZipCloser {
  void operator()(zip* archive) const;
};
using ZipPtr = std::unique_ptr<zip, ZipCloser>;

// Opens `bytes` (which must outlive the archive) read-only. On failure returns the reader's
// error text.
std::variant<ZipPtr, std::string> open_zip(std::string_view bytes);

// The member names in the archive's own order.
std::vector<std::string> zip_member_names(zip* archive);

// Whether a member named exactly `name` exists.
bool zip_has_member(zip* archive, const std::string& name);

struct ZipEntryText {
  bool ok;
  std::string text;  // the member's UTF-8 text when ok, else the one-line message
};

// The whole text of the member named exactly `name`. Never decompresses more than
// kMaxZipEntryBytes, whatever sizes the archive records.
ZipEntryText read_zip_entry(zip* archive, const std::string& name);

}  // namespace quillora
