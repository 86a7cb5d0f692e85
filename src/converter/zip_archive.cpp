/*
 * Opens a ZIP package held in memory through libzip and reads its members as UTF-8 text under a
 * size cap. open_zip wraps the caller's bytes without copying them and yields an owning ZipPtr;
 * the other functions borrow the raw archive pointer. PackageReader::read passes its remaining
 * budget to read_zip_entry as the limit and subtracts the size of what came back, so the order of
 * reads decides which member runs out. Failures to open or read come back as message strings.
 */
#include "zip_archive.h"

#include <zip.h>

#include <algorithm>

#include "text.h"

namespace quillora {

// The archive is opened read-only, so there is nothing to write back and zip_discard frees it
// without trying to.
void ZipCloser::operator()(zip* archive) const { zip_discard(archive); }

namespace {

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

struct ZipErrorHolder {
  zip_error_t error;
  ZipErrorHolder() { zip_error_init(&error); }
  ~ZipErrorHolder() { zip_error_fini(&error); }
  ZipErrorHolder(const ZipErrorHolder&) = delete;
  ZipErrorHolder& operator=(const ZipErrorHolder&) = delete;
  std::string text() { return zip_error_strerror(&error); }
};

}  // namespace

std::variant<ZipPtr, std::string> open_zip(std::string_view bytes) {
  ZipErrorHolder err;
  // libzip opens an empty file as an empty archive; an empty document is no archive.
  if (bytes.empty()) {
    zip_error_set(&err.error, ZIP_ER_NOZIP, 0);
    return err.text();
  }
  // The 0 tells libzip not to free the buffer, which still belongs to the caller.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err.error);
  if (source == nullptr) return err.text();
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &err.error);
  if (archive == nullptr) {
    // A successful open hands the source to the archive; after a failed one it is still ours and
    // would leak without this call.
    zip_source_free(source);
    return err.text();
  }
  return ZipPtr(archive);
}

std::vector<std::string> zip_member_names(zip* archive) {
  std::vector<std::string> names;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0)) names.emplace_back(name);
  }
  return names;
}

std::uint64_t zip_recorded_size(zip* archive, const std::string& name) {
  const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
  if (index < 0) return 0;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return 0;
  return st.size;
}

bool zip_has_member(zip* archive, const std::string& name) { return zip_name_locate(archive, name.c_str(), 0) >= 0; }

ZipEntryText read_zip_entry(zip* archive, const std::string& name, std::uint64_t limit) {
  auto fail = [](std::string message, bool over = false) { return ZipEntryText{false, std::move(message), over}; };
  limit = std::min(limit, kMaxZipEntryBytes);
  const std::string max = std::to_string(limit);

  const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
  if (index < 0) return fail("Missing " + name + ": " + zip_strerror(archive));
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0) {
    return fail("Missing " + name + ": " + zip_strerror(archive));
  }
  if ((st.valid & ZIP_STAT_SIZE) && st.size > limit) {
    return fail("Entry " + name + " too large: " + std::to_string(st.size) + " bytes (max " + max + " bytes)", true);
  }
  std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0));
  if (!file) return fail("Missing " + name + ": " + zip_strerror(archive));

  // The recorded size is only a hint: a forged header may understate it, so reading stops
  // one byte past the limit and the limit is checked on what was really produced.
  std::string data;
  // The reservation is capped: a member recorded as 90 MiB reserves 16 MiB and grows from there as
  // data really arrives.
  if (st.valid & ZIP_STAT_SIZE) data.reserve(static_cast<std::size_t>(std::min<zip_uint64_t>(st.size, 16u << 20)));
  constexpr std::size_t kChunk = 64 * 1024;
  for (;;) {
    // With a limit of 100, a 100-byte member fits in the 101 bytes of room, then a one-byte read
    // returns 0 and ends the loop; a 101-byte member leaves no room and fails below.
    const std::size_t room = static_cast<std::size_t>(limit + 1 - data.size());
    const std::size_t want = std::min(kChunk, room);
    if (want == 0) {
      return fail("Read " + name + ": decompressed data exceeds " + max + " bytes", true);
    }
    const std::size_t old = data.size();
    data.resize(old + want);
    const zip_int64_t got = zip_fread(file.get(), data.data() + old, want);
    if (got < 0) return fail("Read " + name + ": " + zip_file_strerror(file.get()));
    // zip_fread may return fewer bytes than asked for, so the unused tail is cut before the next
    // pass measures data.size().
    data.resize(old + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  if (auto fault = text::utf8_fault(data)) return fail("Read " + name + ": stream did not contain valid UTF-8: " + *fault);
  return {true, std::move(data)};
}

// A failed read leaves left_ as it was. Once raised, exhausted_ stays set, though a later member
// small enough for the remaining budget can still be read.
ZipEntryText PackageReader::read(const std::string& name) {
  ZipEntryText entry = read_zip_entry(archive_, name, left_);
  // The member's own limit is no budget matter; only report running out of the budget.
  if (entry.over_limit && left_ >= kMaxZipEntryBytes) entry.over_limit = false;
  if (entry.over_limit) exhausted_ = true;
  if (entry.ok) left_ -= std::min<std::uint64_t>(left_, entry.text.size());
  return entry;
}

}  // namespace quillora
