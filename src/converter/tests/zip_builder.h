// Builds small ZIP archives in memory for the tests (libzip writing to a buffer), and can
// falsify the sizes an archive records, as a hostile archive would.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quillora::testing {

using Members = std::vector<std::pair<std::string, std::string>>;  // name, content

// The archive holding `members` in this order, deflate-compressed.
std::string make_zip(const Members& members);

// Rewrites the uncompressed size recorded for every member, in both the local headers and
// the central directory.
void set_recorded_sizes(std::string& zip, std::uint32_t size);

// A DOCX archive whose word/document.xml holds `body` inside <w:document><w:body>.
std::string make_docx(const std::string& body);

// An XLSX archive with the given members; `shared` (when not empty) becomes
// xl/sharedStrings.xml wrapped in <sst>.
std::string make_xlsx(const Members& sheets, const std::string& shared = "");

// A worksheet part holding `rows` inside <worksheet><sheetData>.
std::string sheet(const std::string& rows);

}  // namespace quillora::testing
