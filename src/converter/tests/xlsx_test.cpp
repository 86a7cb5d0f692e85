// XLSX to Markdown: the worked example, cell placement, shared strings and sheet order.

#include <gtest/gtest.h>

#include <string>

#include "convert.h"
#include "zip_builder.h"

namespace quillora {
namespace {

using testing::make_xlsx;
using testing::Members;
using testing::sheet;

// Builds a workbook from the given members, converts it and returns the text. The shared argument
// holds the si items alone, in index order. A failed conversion is recorded and its message
// returned, so the caller's comparison shows it.
std::string convert(const Members& sheets, const std::string& shared = "") {
  const ConvertOutcome out = convert_to_markdown(make_xlsx(sheets, shared), "xlsx");
  EXPECT_TRUE(out.ok) << out.text;
  return out.text;
}

// Wraps bare row markup into a workbook with a single sheet. With one sheet there is no "## Sheet"
// heading, so callers compare against the table alone.
std::string one_sheet(const std::string& rows, const std::string& shared = "") {
  return convert({{"xl/worksheets/sheet1.xml", sheet(rows)}}, shared);
}

// Follows cells through the shared table: A1 holds index 0 (Name), B1 index 2 (Qty) and A2 index 1
// (Pen), while B2 has no type and keeps its literal 3. The first row becomes the table header. On
// the second sheet C1 is the only cell, so two empty columns precede it and the table ends at its
// separator line. The output has no final line feed.
TEST(Xlsx, WorkedExample) {
  const std::string shared = "<si><t>Name</t></si><si><t>Pen</t></si><si><t>Qty</t></si>";
  const Members sheets = {
      {"xl/worksheets/sheet1.xml",
       sheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>2</v></c></row>"
             "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"B2\"><v>3</v></c></row>")},
      {"xl/worksheets/sheet2.xml", sheet("<row r=\"1\"><c r=\"C1\" t=\"str\"><v>x</v></c></row>")},
  };
  EXPECT_EQ(convert(sheets, shared),
            "## Sheet 1\n\n| Name | Qty |\n| --- | --- |\n| Pen | 3 |\n\n## Sheet 2\n\n|  |  | x |\n| --- | --- | --- |");
}

// A cell's column comes from the letters of its reference, read as a base-26 number from A = 1, so
// AA is 1 * 26 + 1 = 27. Row numbers are not used for placement: rows are written in the order in
// which they occur.
TEST(Xlsx, CellsAndRows) {
  struct Case {
    const char* what;
    std::string rows;
    std::string expected;
  };
  // Each table is as wide as its furthest cell. In the self-closing case C1 adds nothing, but the
  // closed C2 in the next row widens both rows to three columns. Cells without a reference share
  // column A, so the second value replaces the first. White space between rich-text runs lies
  // outside the t elements and stays out of the text.
  const Case cases[] = {
      {"C5 is the third column", "<row><c r=\"C5\"><v>1</v></c></row>", "|  |  | 1 |\n| --- | --- | --- |"},
      {"AA1 is column 27", "<row><c r=\"AA1\"><v>1</v></c></row>",
       "|" + [] { std::string s; for (int i = 0; i < 26; ++i) s += "  |"; return s; }() + " 1 |\n|" +
           [] { std::string s; for (int i = 0; i < 27; ++i) s += " --- |"; return s; }()},
      {"lower-case letters count", "<row><c r=\"b1\"><v>y</v></c></row>", "|  | y |\n| --- | --- |"},
      {"cells without a reference all land in column A", "<row><c><v>1</v></c><c><v>2</v></c></row>",
       "| 2 |\n| --- |"},
      {"a self-closing cell adds nothing, an empty closed one adds a cell",
       "<row><c r=\"A1\"><v>a</v></c><c r=\"C1\"/></row><row><c r=\"A2\"><v>b</v></c><c r=\"C2\"></c></row>",
       "| a |  |  |\n| --- | --- | --- |\n| b |  |  |"},
      {"rows are filled to the widest", "<row><c r=\"A1\"><v>1</v></c></row><row><c r=\"B2\"><v>2</v></c></row>",
       "| 1 |  |\n| --- | --- |\n|  | 2 |"},
      {"missing rows leave no gap; empty rows are dropped",
       "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"2\"/><row r=\"3\"></row><row r=\"9\"><c r=\"A9\"><v>9</v></c></row>",
       "| 1 |\n| --- |\n| 9 |"},
      {"a later cell at the same column wins", "<row><c r=\"A1\"><v>1</v></c><c r=\"A1\"><v>2</v></c></row>",
       "| 2 |\n| --- |"},
      {"values as stored: booleans, dates, formulas, errors",
       "<row><c r=\"A1\" t=\"b\"><v>1</v></c><c r=\"B1\" s=\"1\"><v>45292</v></c>"
       "<c r=\"C1\"><f>1+1</f><v>2</v></c><c r=\"D1\" t=\"e\"><v>#DIV/0!</v></c></row>",
       "| 1 | 45292 | 2 | #DIV/0! |\n| --- | --- | --- | --- |"},
      {"inline strings give their text, rich-text runs joined",
       "<row><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c><c r=\"B1\" t=\"inlineStr\"><is>\n <r><t>ri</t></r>\n"
       " <r><rPr><b/></rPr><t>ch</t></r></is></c><c r=\"C1\" t=\"inlineStr\"><is/></c></row>",
       "| x | rich |  |\n| --- | --- | --- |"},
      {"a pipe is escaped, line feeds become <br>, syntax stays text",
       "<row><c r=\"A1\" t=\"str\"><v>a|b &amp; c</v></c><c r=\"B1\" t=\"str\"><v>one\ntwo\r\nthree</v></c>"
       "<c r=\"C1\" t=\"str\"><v>*x* &lt;b&gt;</v></c><c r=\"D1\"><v>last</v></c></row>",
       "| a\\|b & c | one<br>two<br>three | \\*x\\* \\<b> | last |\n| --- | --- | --- | --- |"},
      {"a cell outside any row is not written", "<c r=\"A1\"><v>lost</v></c><row><c r=\"A1\"><v>1</v></c></row>",
       "| 1 |\n| --- |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(one_sheet(c.rows), c.expected);
  }
}

// Builds a one-sheet workbook with a style table, to test how number formats change values. A
// cell's s attribute is a zero-based index into the cellXfs list, not a format id: s="1" selects
// format 14 and s="6" selects 165. The second argument is spliced in as attributes of workbookPr,
// so it must be valid attribute text.
std::string styled_workbook(const std::string& rows, const std::string& workbook_pr = "") {
  // Cell styles 0-5: General, built-in 14 (date), 22 (date and time), 20 (time), 46 (elapsed
  // time), a custom date format, and a custom number format with quoted letters.
  const std::string styles =
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts count=\"2\">"
      "<numFmt numFmtId=\"164\" formatCode=\"d&quot;. &quot;mmmm\\ yyyy\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"0.00&quot; days&quot;;[Red]0.00\"/></numFmts>"
      "<cellXfs count=\"7\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"22\"/><xf numFmtId=\"20\"/>"
      "<xf numFmtId=\"46\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/></cellXfs></styleSheet>";
  // The styles and workbook parts travel in the same member list as the sheet.
  const ConvertOutcome out = convert_to_markdown(
      make_xlsx({{"xl/styles.xml", styles},
                 {"xl/workbook.xml", "<workbook><workbookPr " + workbook_pr + "/></workbook>"},
                 {"xl/worksheets/sheet1.xml", sheet(rows)}}),
      "xlsx");
  EXPECT_TRUE(out.ok) << out.text;
  return out.text;
}

// A date is stored as a day count whose fraction is the time of day: 45292 is 2024-01-01, and
// .5729166 of a day is 13.75 hours, or 13:45. One more second adds about 0.0000116 and makes the
// seconds appear. Elapsed time is not wrapped at a day, so 1.5 gives 36:00.
TEST(Xlsx, DatesAndTimes) {
  // The style is the index for the s attribute. Style and value are pasted into the XML unescaped,
  // so they must not contain markup characters.
  struct Case {
    const char* what;
    const char* style;
    const char* value;
    const char* expected;
  };
  // Serial 60 stands for 29 February 1900, a day that did not exist, so 59 and 61 are adjacent
  // real dates and the day count shifts between them. Custom date formats only decide that a value
  // is a date; it is still written as year-month-day. In format 165 the letter d occurs only in
  // quotes and in the bracketed colour, and neither makes it a date.
  const Case cases[] = {
      {"general: as stored", "0", "45292", "45292"},
      {"built-in date", "1", "45292", "2024-01-01"},
      {"built-in date drops the time of day", "1", "45292.75", "2024-01-01"},
      {"built-in date and time", "2", "45292.572916666664", "2024-01-01 13:45"},
      {"seconds when there are some", "2", "45292.57292824074", "2024-01-01 13:45:01"},
      {"time of day", "3", "0.5", "12:00"},
      {"elapsed time counts hours", "4", "1.5", "36:00"},
      {"custom date format", "5", "1", "1900-01-01"},
      {"before the leap day that never was", "1", "59", "1900-02-28"},
      {"after it", "1", "61", "1900-03-01"},
      {"quoted letters are no date", "6", "2.5", "2.5"},
      {"not a number: as stored", "1", "soon", "soon"},
      {"negative: as stored", "1", "-1", "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One cell gives one header row and a separator, so the expected table is fixed apart from the
    // value.
    EXPECT_EQ(styled_workbook(std::string("<row><c r=\"A1\" s=\"") + c.style + "\"><v>" + c.value + "</v></c></row>"),
              std::string("| ") + c.expected + " |\n| --- |");
  }
  // Strings and booleans keep their value whatever the style; the 1904 system counts from 1904.
  EXPECT_EQ(styled_workbook("<row><c r=\"A1\" s=\"1\" t=\"str\"><v>45292</v></c><c r=\"B1\" s=\"1\" t=\"b\"><v>1</v></c></row>"),
            "| 45292 | 1 |\n| --- | --- |");
  // The two date systems lie 1,462 days apart: 43830 + 1462 = 45292, the serial used above for the
  // same day.
  EXPECT_EQ(styled_workbook("<row><c r=\"A1\" s=\"1\"><v>43830</v></c></row>", "date1904=\"1\""), "| 2024-01-01 |\n| --- |");
}

// XFD works out as 24 * 676 + 6 * 26 + 4 = 16384. The long run of letters would overflow a plain
// integer if the column were computed without a bound, and a wrapped result could land on a valid
// column.
TEST(Xlsx, ReferenceBeyondLastColumnIsSkipped) {
  // XFD is the 16,384th and last column and is kept; XFE and longer references name no
  // column and are left out rather than widening the row without bound.
  const std::string out = one_sheet(
      "<row><c r=\"XFE1\"><v>big</v></c><c r=\"AAAAAAAAAAAAAAAAAAAAAAAA1\"><v>huge</v></c>"
      "<c r=\"A1\"><v>a</v></c><c r=\"XFD1\"><v>z</v></c></row>");
  EXPECT_EQ(out.find("big"), std::string::npos);
  EXPECT_EQ(out.find("huge"), std::string::npos);
  const auto newline = out.find('\n');
  ASSERT_NE(newline, std::string::npos);
  // The only row is the header, so everything after the first line feed is the separator line.
  const std::string header = out.substr(0, newline), separator = out.substr(newline + 1);
  // A1 comes after the skipped cells in the XML yet is written first, because cells are placed by
  // column and not by their order in the row.
  EXPECT_EQ(header.rfind("| a |  |", 0), 0u);
  EXPECT_EQ(header.substr(header.size() - 8), "|  | z |");
  // One opening pipe plus six characters, " --- |", for each of the 16,384 columns makes 98,305. A
  // column added by a skipped reference would change this length.
  EXPECT_EQ(separator.size(), 1 + 16384 * 6u);
}

// Cells refer to shared strings by position, so an item without text must still take up its index;
// if item 1 were dropped, index 2 would give "phPH" instead of "rich".
TEST(Xlsx, SharedStrings) {
  const std::string shared =
      "<si><t>zero</t></si>"
      "<si/>"                                                       // 1: a self-closing item keeps its place
      "<si><r><t>ri</t></r><r><rPr><b/></rPr><t>ch</t></r></si>"  // 2: rich text runs are joined
      "<si><t>ph</t><rPh><t>PH</t></rPh></si>"                    // 3: phonetic runs count too
      "<si><t>a|b</t></si>";                                      // 4
  struct Case {
    const char* value;
    std::string expected;
  };
  // A number past the end of the table gives an empty cell, whereas a value that cannot be read as
  // an index is written as it stands. That applies to "-1" as well, while a leading plus sign is
  // accepted.
  const Case cases[] = {
      {"0", "zero"}, {"1", ""}, {"2", "rich"}, {"3", "phPH"}, {"4", "a\\|b"}, {"+2", "rich"},
      {"99", ""},     // index beyond the table
      {"x", "x"},     // not a number: the value itself
      {"-1", "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The second cell shows that an empty or unresolved string still keeps its own column and does
    // not shift its neighbour.
    const std::string out = one_sheet(std::string("<row><c r=\"A1\" t=\"s\"><v>") + c.value + "</v></c>"
                                      "<c r=\"B1\"><v>end</v></c></row>", shared);
    EXPECT_EQ(out, "| " + c.expected + " | end |\n| --- | --- |");
  }
}

// A missing string table does not fail the workbook: the index finds nothing, the cell stays empty
// and the other cells are written as usual.
TEST(Xlsx, MissingOrBrokenSharedStringsLeaveCellsEmpty) {
  const std::string rows = "<row><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>1</v></c></row>";
  EXPECT_EQ(one_sheet(rows), "|  | 1 |\n| --- | --- |");
  // Malformed XML ends the part where the reader gives up. Items well before the fault are
  // kept (the reader drops only what it parsed in the input chunk holding the fault).
  std::string shared;
  // These items come to about 11 kB, which puts item 0 well ahead of the fault.
  for (int i = 0; i < 500; ++i) shared += "<si><t>item" + std::to_string(i) + "</t></si>";
  EXPECT_EQ(one_sheet(rows, shared + "<si><t>x</b></si>"), "| item0 | 1 |\n| --- | --- |");
  // Here the fault lies in the very first item, so no string is kept and index 0 finds nothing.
  EXPECT_EQ(one_sheet(rows, "<si><t>x</b></si>"), "|  | 1 |\n| --- | --- |");
}

// Sheets are sorted by the number in the member name, as numbers, so sheet2 precedes sheet10;
// names without a number follow. Headings count positions in that order and do not repeat the file
// number, which is why sheet10 appears as Sheet 3.
TEST(Xlsx, SheetOrderAndHeadings) {
  // Gives each sheet a single cell with its own value, so the output shows which member ended up
  // under which heading.
  const auto cell = [](const char* v) { return sheet(std::string("<row><c r=\"A1\"><v>") + v + "</v></c></row>"); };
  EXPECT_EQ(convert({{"xl/worksheets/sheet10.xml", cell("ten")},
                     {"xl/worksheets/sheetX.xml", cell("x")},
                     {"xl/worksheets/sheet2.xml", cell("two")},
                     {"xl/worksheets/sheet.xml", cell("none")},
                     {"xl/worksheets/sheet1.xml", cell("one")}}),
            "## Sheet 1\n\n| one |\n| --- |\n\n## Sheet 2\n\n| two |\n| --- |\n\n## Sheet 3\n\n| ten |\n| --- |\n\n"
            "## Sheet 4\n\n| x |\n| --- |\n\n## Sheet 5\n\n| none |\n| --- |");
  // One sheet: no heading. An empty first sheet still counts in the numbering.
  EXPECT_EQ(convert({{"xl/worksheets/sheet1.xml", cell("only")}}), "| only |\n| --- |");
  // The heading depends on how many sheets the workbook has, not on how many tables are written: a
  // single table comes out, but still under "## Sheet 2".
  EXPECT_EQ(convert({{"xl/worksheets/sheet1.xml", sheet("")}, {"xl/worksheets/sheet2.xml", cell("b")}}),
            "## Sheet 2\n\n| b |\n| --- |");
  // A workbook whose sheets are all empty converts successfully to empty text.
  EXPECT_EQ(convert({{"xl/worksheets/sheet1.xml", sheet("")}, {"xl/worksheets/sheet2.xml", sheet("<row/>")}}), "");
  // Only members under xl/worksheets/ named sheet*.xml are worksheets.
  EXPECT_EQ(convert({{"xl/worksheets/sheet1.xml", cell("a")}, {"xl/chartsheets/sheet1.xml", cell("chart")},
                     {"xl/worksheets/_rels/sheet1.xml.rels", "<Relationships/>"}}),
            "| a |\n| --- |");
}

// Separates faults that end the conversion from those that only shorten it. An unreadable archive,
// a package without worksheets and a sheet with bytes that are not UTF-8 each give a message;
// malformed sheet XML still counts as a success.
TEST(Xlsx, Failures) {
  // The bytes start with the signature of a zip member but no complete archive follows, so the
  // signature alone is not enough.
  EXPECT_EQ(convert_to_markdown("PK\x03\x04 broken", "xlsx").text.rfind("Not a valid xlsx: ", 0), 0u);
  EXPECT_EQ(convert_to_markdown(make_xlsx({{"xl/workbook.xml", "<workbook/>"}}), "xlsx").text,
            "No worksheets found in xlsx");
  // The message names the member that could not be read, so a fault can be traced to its sheet.
  const ConvertOutcome bad_sheet =
      convert_to_markdown(make_xlsx({{"xl/worksheets/sheet1.xml", "\xFF\xFE<x/>"}}), "xlsx");
  EXPECT_FALSE(bad_sheet.ok);
  EXPECT_EQ(bad_sheet.text.rfind("Read xl/worksheets/sheet1.xml: ", 0), 0u) << bad_sheet.text;
  // Malformed sheet XML is no error: the rows read well before the fault are written.
  std::string rows;
  // The rows add up to about 10 kB, enough for the first ones to be read well ahead of the fault.
  for (int r = 1; r <= 300; ++r) rows += "<row><c r=\"A1\"><v>" + std::to_string(r) + "</v></c></row>";
  // The unclosed c element makes the row's end tag a mismatch, and that is where parsing stops.
  const std::string out = convert({{"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + rows + "<row><c></row>"}});
  EXPECT_EQ(out.rfind("| 1 |\n| --- |\n| 2 |\n", 0), 0u) << out.substr(0, 100);
  // Row 300 stands directly before the fault and is lost with it. How many of the rows in between
  // survive is left unchecked.
  EXPECT_EQ(out.find("| 300 |"), std::string::npos);
}

}  // namespace
}  // namespace quillora
