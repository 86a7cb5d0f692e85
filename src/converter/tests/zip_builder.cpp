/*
 * Assembles archives in a growable libzip memory source and copies the finished bytes into a
 * string. make_docx and make_xlsx only lay out a member list and hand it to make_zip, while sheet
 * produces the XML for one worksheet member. set_recorded_sizes works afterwards, in place, on a
 * finished archive. XML fragments are inserted as given, so markup in them stays markup.
 */
#include "zip_builder.h"

#include <cstring>
#include <stdexcept>

#include <zip.h>

namespace quillora::testing {

std::string make_zip(const Members& members) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("zip_open_from_source failed");
  // zip_close gives up the archive's reference to the source, so this extra one keeps the written
  // bytes readable until zip_source_free.
  zip_source_keep(buffer);
  for (const auto& [name, content] : members) {
    // The final 0 leaves ownership with members: libzip reads the strings only during zip_close,
    // so they must stay alive and unchanged until then.
    zip_source_t* data = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (zip_file_add(archive, name.c_str(), data, 0) < 0) throw std::runtime_error("zip_file_add failed");
  }
  if (zip_close(archive) < 0) throw std::runtime_error("zip_close failed");

  std::string bytes;
  zip_stat_t st;
  if (zip_source_stat(buffer, &st) == 0 && zip_source_open(buffer) == 0) {
    bytes.resize(st.size);
    zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

void set_recorded_sizes(std::string& zip, std::uint32_t size) {
  auto put = [&](std::size_t at) { std::memcpy(zip.data() + at, &size, 4); };  // little-endian host
  // 46 bytes is the fixed part of a central directory entry. The shorter local headers still fit
  // this bound because the central directory follows them.
  for (std::size_t i = 0; i + 46 <= zip.size(); ++i) {
    if (zip.compare(i, 4, "PK\x03\x04") == 0) put(i + 22);
    else if (zip.compare(i, 4, "PK\x01\x02") == 0) put(i + 24);
  }
}

std::string make_docx(const std::string& body) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:body>" + body + "</w:body></w:document>";
  return make_zip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", xml}});
}

std::string make_xlsx(const Members& sheets, const std::string& shared) {
  Members members{{"[Content_Types].xml", "<Types/>"}};
  if (!shared.empty())
    members.emplace_back("xl/sharedStrings.xml",
                         "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
                             shared + "</sst>");
  members.insert(members.end(), sheets.begin(), sheets.end());
  return make_zip(members);
}

std::string sheet(const std::string& rows) {
  return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<sheetData>" + rows + "</sheetData></worksheet>";
}

}  // namespace quillora::testing
