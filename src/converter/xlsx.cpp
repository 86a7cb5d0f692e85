// XLSX to Markdown.
//
// Reads the shared-string table, the cell styles' number formats, the workbook's date system
// and every member named "xl/worksheets/sheet*.xml"; sheet names, order and visibility from
// the workbook part are not used. Sheets are taken in the order of the number in their
// member name; each sheet with rows becomes a pipe table whose first row is the header,
// headed by "## Sheet N" when there is more than one sheet. Cells are placed by the column
// letters of their reference; rows are placed in document order.
//
// Values appear as stored, except inline strings (their text) and numbers whose cell style
// has a date or time format, which are written as ISO 8601 dates and times. Cell text is
// escaped so that it reads as text.
//
// The parts read together may not pass kMaxPackageReadBytes of XML: a workbook of hundreds
// of large sheets, or of members that share one compressed stream, stops with a message
// instead of decompressing without end.
//
// Malformed XML in a sheet or in the shared strings is not an error: reading that part
// stops where the XML reader gives up, keeping what was complete.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "converters.h"
#include "markdown.h"
#include "output_limits.h"
#include "text.h"
#include "xml_reader.h"
#include "zip_archive.h"

namespace quillora {

namespace {

// OOXML's last column is XFD, the 16,384th.
constexpr std::uint64_t kMaxColumns = 16384;

std::vector<std::string> read_shared_strings(PackageReader& package) {
  std::vector<std::string> table;
  ZipEntryText part = package.read("xl/sharedStrings.xml");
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

// ---------------------------------------------------------------------------------------
// Dates

// What a number format shows of a serial date-time.
enum class DateKind : unsigned char { None, Date, Time, DateTime, Elapsed };

// The kind of a custom format code: its date tokens (y, d, and m away from h and s) and
// time tokens (h, s, m after h or before s) outside quoted text, escapes and bracketed
// sections; [h], [mm], [ss] make elapsed time. Only the first section counts.
DateKind date_kind_of_code(std::string_view code) {
  bool date = false, time = false, elapsed = false;
  char last_time_token = 0;  // 'h' or 's' most recently seen, to read an 'm' as minutes
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const std::size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is literal (or padding)
    } else if (c == '[') {
      const std::size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) break;
      const std::string inner = text::ascii_lower(code.substr(i + 1, close - i - 1));
      if (!inner.empty() && inner.find_first_not_of(inner[0]) == std::string::npos &&
          (inner[0] == 'h' || inner[0] == 'm' || inner[0] == 's')) {
        elapsed = true;
      }
      i = close;
    } else if (c == ';') {
      break;
    } else {
      const char l = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      if (l == 'y' || l == 'd') {
        date = true;
        last_time_token = 0;
      } else if (l == 'h' || l == 's') {
        time = true;
        last_time_token = l;
      } else if (l == 'm') {
        std::size_t k = i;
        while (k < code.size() && (code[k] == 'm' || code[k] == 'M')) ++k;
        const std::size_t next = code.find_first_not_of(":. ", k);
        const bool before_seconds = next != std::string_view::npos && (code[next] == 's' || code[next] == 'S');
        if (last_time_token == 'h' || before_seconds) time = true;
        else date = true;
        i = k - 1;
      } else if ((l == '0' || l == '#' || l == '?' || l == '@' || l == 'e') && !date && !time && !elapsed) {
        return DateKind::None;  // a number or text format
      }
    }
  }
  if (elapsed) return DateKind::Elapsed;
  if (date && time) return DateKind::DateTime;
  if (date) return DateKind::Date;
  if (time) return DateKind::Time;
  return DateKind::None;
}

DateKind builtin_date_kind(std::uint64_t id) {
  if (id >= 14 && id <= 17) return DateKind::Date;
  if ((id >= 18 && id <= 21) || id == 45 || id == 47) return DateKind::Time;
  if (id == 22) return DateKind::DateTime;
  if (id == 46) return DateKind::Elapsed;
  return DateKind::None;
}

// Which cell styles (by index into cellXfs) show dates or times.
std::vector<DateKind> read_date_styles(PackageReader& package) {
  std::vector<DateKind> styles;
  ZipEntryText part = package.read("xl/styles.xml");
  if (!part.ok) return styles;
  XmlReader xml(part.text);
  std::vector<std::pair<std::uint64_t, DateKind>> custom;  // numFmtId, kind
  bool in_cell_xfs = false;
  for (auto event = xml.next(); event != XmlReader::Event::Eof && event != XmlReader::Event::Error;
       event = xml.next()) {
    if (event == XmlReader::Event::End) {
      if (xml.local_name() == "cellXfs") in_cell_xfs = false;
      continue;
    }
    if (event != XmlReader::Event::Start) continue;
    const std::string_view name = xml.local_name();
    if (name == "numFmt") {
      std::optional<std::uint64_t> id;
      DateKind kind = DateKind::None;
      xml.for_each_attribute([&](std::string_view attr, std::string_view value) {
        if (attr == "numFmtId") id = text::parse_unsigned(value, 1u << 20);
        else if (attr == "formatCode") kind = date_kind_of_code(value);
      });
      if (id) custom.emplace_back(*id, kind);
    } else if (name == "cellXfs") {
      in_cell_xfs = !xml.is_empty_element();
    } else if (name == "xf" && in_cell_xfs) {
      std::uint64_t id = 0;
      xml.for_each_attribute([&](std::string_view attr, std::string_view value) {
        if (attr == "numFmtId") id = text::parse_unsigned(value, 1u << 20).value_or(0);
      });
      DateKind kind = builtin_date_kind(id);
      for (const auto& [custom_id, custom_kind] : custom) {
        if (custom_id == id) kind = custom_kind;
      }
      styles.push_back(kind);
    }
  }
  return styles;
}

// Whether the workbook counts its dates from 1904 instead of 1900.
bool uses_1904_dates(PackageReader& package) {
  ZipEntryText part = package.read("xl/workbook.xml");
  if (!part.ok) return false;
  XmlReader xml(part.text);
  for (auto event = xml.next(); event != XmlReader::Event::Eof && event != XmlReader::Event::Error;
       event = xml.next()) {
    if (event != XmlReader::Event::Start || xml.local_name() != "workbookPr") continue;
    bool on = false;
    xml.for_each_attribute([&](std::string_view attr, std::string_view value) {
      if (attr == "date1904") on = value == "1" || value == "true";
    });
    return on;
  }
  return false;
}

// A serial date-time as ISO 8601, as much of it as the format shows: "2024-01-01",
// "2024-01-01 13:45", "13:45" or "13:45:30"; elapsed time as total hours ("36:00").
// Empty when the value is not a number or lies outside years 1900-9999.
std::string iso_date(std::string_view value, DateKind kind, bool date1904) {
  char* end = nullptr;
  const std::string copy(value);
  const double serial = std::strtod(copy.c_str(), &end);
  if (copy.empty() || end != copy.c_str() + copy.size() || !(serial >= 0) || serial > 2958466.0) return {};
  long long days = static_cast<long long>(serial);
  long long seconds = std::llround((serial - static_cast<double>(days)) * 86400.0);
  if (seconds >= 86400) {
    ++days;
    seconds -= 86400;
  }
  // Days since 1970-01-01. The 1900 system counts a 29 February 1900 that never was (serial
  // 60); serials before it are one day ahead of the calendar.
  long long unix_days;
  if (date1904) {
    unix_days = days - 24107;
  } else {
    unix_days = days - 25569;
    if (days < 60) ++unix_days;
  }
  // Civil date from a day count (proleptic Gregorian).
  const long long z = unix_days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);

  char buf[128];
  const long long hh = seconds / 3600, mm = seconds / 60 % 60, ss = seconds % 60;
  char time[64];
  if (kind == DateKind::Elapsed) {
    const long long total = std::llround(serial * 86400.0);
    const long long hours = total / 3600, minutes = total / 60 % 60, secs = total % 60;
    if (secs != 0) std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", hours, minutes, secs);
    else std::snprintf(buf, sizeof buf, "%lld:%02lld", hours, minutes);
    return buf;
  }
  if (ss != 0) std::snprintf(time, sizeof time, "%02lld:%02lld:%02lld", hh, mm, ss);
  else std::snprintf(time, sizeof time, "%02lld:%02lld", hh, mm);
  if (kind == DateKind::Time) return time;
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", y, m, d);
  if (kind == DateKind::DateTime) return std::string(buf) + " " + time;
  return buf;
}

// ---------------------------------------------------------------------------------------
// Sheets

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

SheetRows read_sheet(const std::string& xml_text, const std::vector<std::string>& shared,
                     const std::vector<DateKind>& date_styles, bool date1904) {
  SheetRows sheet;
  std::vector<Row>& rows = sheet.rows;
  Row cells;
  bool in_row = false, in_value = false, in_inline = false, in_inline_text = false, cell_skipped = false;
  std::uint64_t column = 0;
  constexpr std::uint64_t kNoStyle = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t style = kNoStyle;
  std::optional<std::string> type;
  std::string value, inline_text;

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
        style = kNoStyle;
        column = 0;
        cell_skipped = false;
        value.clear();
        inline_text.clear();
        xml.for_each_attribute([&](std::string_view attr, std::string_view val) {
          if (attr == "r") {
            auto col = column_of(val);
            cell_skipped = !col;
            column = col.value_or(0);
          } else if (attr == "t") {
            type = std::string(val);
          } else if (attr == "s") {
            style = text::parse_unsigned(val, std::numeric_limits<std::uint32_t>::max()).value_or(kNoStyle);
          }
        });
      } else if (name == "v") {
        in_value = true;
      } else if (name == "is") {
        in_inline = !xml.is_empty_element();
      } else if (name == "t" && in_inline) {
        in_inline_text = !xml.is_empty_element();
      }
    } else if (event == XmlReader::Event::End) {
      const auto name = xml.local_name();
      if (name == "v") {
        in_value = false;
      } else if (name == "is") {
        in_inline = in_inline_text = false;
      } else if (name == "t") {
        in_inline_text = false;
      } else if (name == "c") {
        // Every closing c yields a cell, even one whose start tag lay outside a row and so
        // left the column and value of the previous cell in place.
        if (cell_skipped) continue;  // a reference beyond XFD names no real cell
        Cell cell{column, {}, nullptr};
        std::optional<std::uint64_t> index;
        if (type == "s" && !value.empty()) index = text::parse_unsigned(value, std::numeric_limits<std::uint64_t>::max());
        if (index) {
          if (*index < shared.size()) cell.shared = &shared[*index];
        } else if (type == "inlineStr") {
          cell.own = inline_text;
        } else {
          cell.own = value;
          if ((!type || *type == "n") && style < date_styles.size() &&
              date_styles[style] != DateKind::None) {
            if (std::string iso = iso_date(value, date_styles[style], date1904); !iso.empty()) cell.own = std::move(iso);
          }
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
    } else if (in_inline_text) {
      // The text of an inline string: its t elements, directly or in rich-text runs.
      inline_text += xml.text();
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

  // Cells are asked for in order, so one cursor per table walks each sparse row.
  std::size_t cursor_row = 0;
  Row::const_iterator cursor = rows.front().begin();
  std::string escaped;
  const bool ok = markdown::append_pipe_table(
      out, rows.size(), static_cast<std::size_t>(width), true,
      [&](std::size_t r, std::size_t c) -> std::string_view {
        if (r != cursor_row || c == 0) {
          cursor_row = r;
          cursor = rows[r].begin();
        }
        while (cursor != rows[r].end() && cursor->column < c) ++cursor;
        if (cursor == rows[r].end() || cursor->column != c) return {};
        escaped.clear();
        markdown::append_escaped(escaped, cursor->text());
        return escaped;
      },
      [](std::size_t) { return "---"; });
  out += '\n';
  return ok;
}

}  // namespace

ConvertOutcome xlsx_to_markdown(std::string_view bytes) {
  auto opened = open_zip(bytes);
  if (auto* err = std::get_if<std::string>(&opened)) return {false, "Not a valid xlsx: " + *err};
  zip* archive = std::get<ZipPtr>(opened).get();

  PackageReader package(archive);
  const bool date1904 = uses_1904_dates(package);
  const std::vector<DateKind> date_styles = read_date_styles(package);
  const std::vector<std::string> shared = read_shared_strings(package);
  const std::string too_large = "Workbook is too large to convert: its parts hold more than " +
                                std::to_string(kMaxPackageReadBytes >> 20) + " MB of XML";
  if (package.exhausted()) return {false, too_large};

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
  // What the archive records already tells when the budget cannot hold the sheets; the
  // budget itself still guards against records that understate.
  std::uint64_t recorded = 0;
  for (const Sheet& sheet : sheets) recorded += zip_recorded_size(archive, sheet.name);
  if (recorded > kMaxPackageReadBytes) return {false, too_large};
  std::stable_sort(sheets.begin(), sheets.end(), [](const Sheet& a, const Sheet& b) { return a.key < b.key; });

  std::string out;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    ZipEntryText part = package.read(sheets[i].name);
    if (package.exhausted()) return {false, too_large};
    if (!part.ok) return {false, std::move(part.text)};
    const SheetRows rows = read_sheet(part.text, shared, date_styles, date1904);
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
