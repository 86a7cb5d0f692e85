// XLSX to Markdown.
//
// Reads the shared-string table and every member named "xl/worksheets/sheet*.xml"; the
// workbook part (names, order, visibility), styles and number formats are not read, so
// values appear as stored. Sheets are taken in the order of the number in their member
// name; each sheet with rows becomes a pipe table whose first row is the header, headed by
// "## Sheet N" when there is more than one sheet. Cells are placed by the column letters of
// their reference; rows are placed in document order.
//
// Malformed XML in a sheet or in the shared strings is not an error: reading that part
// stops where the XML reader gives up, keeping what was complete.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "converters.h"
#include "output_limits.h"
#include "text.h"
#include "xml_reader.h"
#include "zip_archive.h"

namespace quillora {

namespace {

// OOXML's last column is XFD, the 16,384th.
constexpr std::uint64_t kMaxColumns = 16384;

std::vector<std::string> read_shared_strings(zip* archive) {
  std::vector<std::string> table;
  ZipEntryText part = read_zip_entry(archive, "xl/sharedStrings.xml");
  if (!part.ok) return table;
  XmlReader xml(part.text);
  std::string current;
  bool in_item = false, in_text = false;
  for (;;) {
    const auto event = xml.next();
    if (event == XmlReader::Event::Eof || event == XmlReader::Event::Error) break;
    if (event == XmlReader::Event::Start) {
      const auto name = xml.local_name();
      if (name == "si") {
        current.clear();
        in_item = true;
        // A self-closing item has no end tag but still holds a place in the table.
        if (xml.is_empty_element()) table.emplace_back();
      } else if (name == "t") {
        if (in_item) in_text = true;
      }
    } else if (event == XmlReader::Event::End) {
      const auto name = xml.local_name();
      if (name == "t") {
        in_text = false;
      } else if (name == "si") {
        table.push_back(std::move(current));
        current.clear();
        in_item = false;
      }
    } else if (in_text) {
      current += xml.text();
    }
  }
  return table;
}

// The number between "xl/worksheets/sheet" and ".xml"; unnumbered names sort last.
std::uint64_t sheet_key(std::string_view middle) {
  return text::parse_unsigned(middle, std::numeric_limits<std::uint64_t>::max())
      .value_or(std::numeric_limits<std::uint64_t>::max());
}

// A cell's text is its own value or a shared string; shared strings are referenced, not
// copied, since one long string may be used by thousands of cells.
struct Cell {
  std::uint64_t column;
  std::string own;
  const std::string* shared = nullptr;
  std::string_view text() const { return shared != nullptr ? std::string_view(*shared) : std::string_view(own); }
};
using Row = std::vector<Cell>;  // sorted by column, one cell per column

// Column index from the leading letters of a reference ("C5" -> 2, "AA1" -> 26); empty when
// the letters name a column beyond XFD.
std::optional<std::uint64_t> column_of(std::string_view ref) {
  std::uint64_t value = 0;
  for (char c : ref) {
    int digit;
    if (c >= 'A' && c <= 'Z') digit = c - 'A' + 1;
    else if (c >= 'a' && c <= 'z') digit = c - 'a' + 1;
    else break;
    value = value * 26 + static_cast<std::uint64_t>(digit);
    if (value > kMaxColumns) return std::nullopt;
  }
  return value == 0 ? 0 : value - 1;
}

struct SheetRows {
  std::vector<Row> rows;
  std::uint64_t text_bytes = 0;  // the cells' text, as it will be written
};

SheetRows read_sheet(const std::string& xml_text, const std::vector<std::string>& shared) {
  SheetRows sheet;
  std::vector<Row>& rows = sheet.rows;
  Row cells;
  bool in_row = false, in_value = false, cell_skipped = false;
  std::uint64_t column = 0;
  std::optional<std::string> type;
  std::string value;

  XmlReader xml(xml_text);
  for (;;) {
    const auto event = xml.next();
    if (event == XmlReader::Event::Eof || event == XmlReader::Event::Error) break;
    if (event == XmlReader::Event::Start) {
      const auto name = xml.local_name();
      if (name == "row") {
        cells.clear();
        in_row = true;
      } else if (name == "c" && in_row) {
        type.reset();
        column = 0;
        cell_skipped = false;
        value.clear();
        xml.for_each_attribute([&](std::string_view attr, std::string_view val) {
          if (attr == "r") {
            auto col = column_of(val);
            cell_skipped = !col;
            column = col.value_or(0);
          } else if (attr == "t") {
            type = std::string(val);
          }
        });
      } else if (name == "v") {
        in_value = true;
      }
    } else if (event == XmlReader::Event::End) {
      const auto name = xml.local_name();
      if (name == "v") {
        in_value = false;
      } else if (name == "c") {
        // Every closing c yields a cell, even one whose start tag lay outside a row and so
        // left the column and value of the previous cell in place.
        if (cell_skipped) continue;  // a reference beyond XFD names no real cell
        Cell cell{column, {}, nullptr};
        std::optional<std::uint64_t> index;
        if (type == "s" && !value.empty()) index = text::parse_unsigned(value, std::numeric_limits<std::uint64_t>::max());
        if (index) {
          if (*index < shared.size()) cell.shared = &shared[*index];
        } else {
          cell.own = value;
        }
        cells.push_back(std::move(cell));
      } else if (name == "row") {
        if (!cells.empty()) {
          // A later cell at the same column wins.
          std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) { return a.column < b.column; });
          Row row;
          row.reserve(cells.size());
          for (auto& cell : cells) {
            if (!row.empty() && row.back().column == cell.column) row.back() = std::move(cell);
            else row.push_back(std::move(cell));
          }
          for (const Cell& cell : row) sheet.text_bytes += cell.text().size();
          rows.push_back(std::move(row));
          // Stop reading once the table could not be written anyway.
          if (sheet.text_bytes > kMaxOutputBytes) return sheet;
        }
        cells.clear();
        in_row = false;
      }
    } else if (in_value) {
      value += xml.text();
    }
  }
  return sheet;
}

// Appends the sheet's table; false when it would pass kMaxOutputBytes.
bool write_table(const SheetRows& sheet, std::string& out) {
  const std::vector<Row>& rows = sheet.rows;
  std::uint64_t width = 0;
  for (const Row& row : rows) width = std::max(width, row.back().column + 1);
  const std::uint64_t cell_count = width * (rows.size() + 1);
  if (out.size() + sheet.text_bytes + cell_count * 6 > kMaxOutputBytes) return false;

  for (std::size_t r = 0; r < rows.size(); ++r) {
    out += '|';
    auto cell = rows[r].begin();
    for (std::uint64_t c = 0; c < width; ++c) {
      out += ' ';
      if (cell != rows[r].end() && cell->column == c) {
        out += cell->text();
        ++cell;
      }
      out += " |";
    }
    out += '\n';
    if (r == 0) {
      out += '|';
      for (std::uint64_t c = 0; c < width; ++c) out += " --- |";
      out += '\n';
    }
  }
  out += '\n';
  return true;
}

}  // namespace

ConvertOutcome xlsx_to_markdown(std::string_view bytes) {
  auto opened = open_zip(bytes);
  if (auto* err = std::get_if<std::string>(&opened)) return {false, "Not a valid xlsx: " + *err};
  zip* archive = std::get<ZipPtr>(opened).get();

  const std::vector<std::string> shared = read_shared_strings(archive);

  constexpr std::string_view kPrefix = "xl/worksheets/sheet", kSuffix = ".xml";
  struct Sheet {
    std::string name;
    std::uint64_t key;
  };
  std::vector<Sheet> sheets;
  for (std::string& name : zip_member_names(archive)) {
    const std::string_view n = name;
    if (n.size() >= kPrefix.size() + kSuffix.size() && n.substr(0, kPrefix.size()) == kPrefix &&
        n.substr(n.size() - kSuffix.size()) == kSuffix) {
      const auto key = sheet_key(n.substr(kPrefix.size(), n.size() - kPrefix.size() - kSuffix.size()));
      sheets.push_back({std::move(name), key});
    }
  }
  if (sheets.empty()) return {false, "No worksheets found in xlsx"};
  std::stable_sort(sheets.begin(), sheets.end(), [](const Sheet& a, const Sheet& b) { return a.key < b.key; });

  std::string out;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    ZipEntryText part = read_zip_entry(archive, sheets[i].name);
    if (!part.ok) return {false, std::move(part.text)};
    const SheetRows rows = read_sheet(part.text, shared);
    if (rows.rows.empty()) continue;
    if (sheets.size() > 1) out += "## Sheet " + std::to_string(i + 1) + "\n\n";
    if (!write_table(rows, out)) {
      return {false, "Workbook too large to convert: more than " + std::to_string(kMaxOutputBytes >> 20) +
                         " MB of Markdown"};
    }
  }
  return {true, std::string(text::trim_white_space(out))};
}

}  // namespace quillora
