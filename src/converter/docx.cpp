// DOCX to Markdown.
//
// Only the main part, word/document.xml, is read, in one pass over its XML events with a
// handful of flags and three buffers (paragraph, cell, row). Paragraph styles "HeadingN"
// give ATX headings, numbered paragraphs give "1. " items (the numbering definitions are
// not read; the Markdown renderer numbers them), "ListParagraph" without numbering gives
// "- " items, tables give pipe tables with their first row as header, and bold/italic runs
// are wrapped in asterisks. Everything else (images, fields, tabs, breaks) is dropped.
//
// Nesting is not modelled: a table inside a cell, or a text box inside a paragraph, works on
// the same flags and buffers as its container.

#include <string>
#include <vector>

#include "converters.h"
#include "text.h"
#include "xml_reader.h"
#include "zip_archive.h"

namespace quillora {

namespace {

class DocxWriter {
 public:
  void start(XmlReader& xml) {
    const std::string_view name = xml.local_name();
    if (name == "p") {
      paragraph_.clear();
      heading_ = list_item_ = bold_ = italic_ = false;
      has_numbering_ = false;
    } else if (name == "t") {
      in_text_ = true;
    } else if (name == "b") {
      bold_ = true;
    } else if (name == "i") {
      italic_ = true;
    } else if (name == "tc") {
      cell_.clear();
      in_cell_ = true;
    } else if (name == "tr") {
      row_.clear();
    } else if (name == "tbl") {
      in_table_ = true;
      header_pending_ = true;
    } else if (name == "numId") {
      xml.for_each_attribute([&](std::string_view attr, std::string_view value) {
        if (attr == "val" && value != "0") {
          has_numbering_ = true;
          list_item_ = true;
        }
      });
    } else if (name == "pStyle") {
      xml.for_each_attribute([&](std::string_view attr, std::string_view value) {
        if (attr != "val") return;
        constexpr std::string_view kHeading = "Heading";
        if (value.size() > kHeading.size() && value.substr(0, kHeading.size()) == kHeading) {
          if (auto level = text::parse_unsigned(value.substr(kHeading.size()), 255)) {
            heading_level_ = *level < 6 ? static_cast<int>(*level) : 6;
            heading_ = true;
          }
        }
        if (value == "ListParagraph") list_item_ = true;
      });
    }
  }

  void end(std::string_view name) {
    if (name == "t") {
      in_text_ = false;
    } else if (name == "r") {
      bold_ = italic_ = false;
    } else if (name == "p") {
      end_paragraph();
    } else if (name == "tc") {
      row_.emplace_back(text::trim_white_space(cell_));
      in_cell_ = false;
    } else if (name == "tr") {
      if (in_table_) write_row();
    } else if (name == "tbl") {
      out_ += '\n';
      in_table_ = false;
    }
  }

  void text(std::string_view s) {
    if (!in_text_) return;
    if (in_cell_) {
      cell_ += s;
      return;
    }
    const char* mark = bold_ && italic_ ? "***" : bold_ ? "**" : italic_ ? "*" : "";
    paragraph_ += mark;
    paragraph_ += s;
    paragraph_ += mark;
  }

  std::string finish() { return std::string(text::trim_white_space(out_)); }

 private:
  void end_paragraph() {
    if (in_cell_) {
      if (!cell_.empty()) cell_ += ' ';
      return;
    }
    if (paragraph_.empty() && !heading_) return;
    const std::string_view body = text::trim_white_space(paragraph_);
    if (heading_) {
      out_.append(static_cast<std::size_t>(heading_level_), '#');
      out_ += ' ';
      out_ += body;
      out_ += "\n\n";
    } else if (list_item_) {
      out_ += has_numbering_ ? "1. " : "- ";
      out_ += body;
      out_ += '\n';
    } else {
      out_ += body;
      out_ += "\n\n";
    }
  }

  void write_row() {
    out_ += "| ";
    for (std::size_t i = 0; i < row_.size(); ++i) {
      if (i > 0) out_ += " | ";
      out_ += row_[i];
    }
    out_ += " |\n";
    if (header_pending_) {
      out_ += '|';
      for (std::size_t i = 0; i < row_.size(); ++i) out_ += " --- |";
      out_ += '\n';
      header_pending_ = false;
    }
  }

  std::string out_, paragraph_, cell_;
  std::vector<std::string> row_;
  bool in_text_ = false, in_cell_ = false, bold_ = false, italic_ = false;
  bool heading_ = false, list_item_ = false, has_numbering_ = false;
  int heading_level_ = 0;
  bool in_table_ = false, header_pending_ = true;
};

}  // namespace

ConvertOutcome docx_to_markdown(std::string_view bytes) {
  auto opened = open_zip(bytes);
  if (auto* err = std::get_if<std::string>(&opened)) return {false, "Not a valid docx: " + *err};
  auto& archive = std::get<ZipPtr>(opened);

  ZipEntryText part = read_zip_entry(archive.get(), "word/document.xml");
  if (!part.ok) return {false, std::move(part.text)};
  archive.reset();  // the part is in memory now

  DocxWriter writer;
  XmlReader xml(part.text);
  for (;;) {
    switch (xml.next()) {
      case XmlReader::Event::Start:
        writer.start(xml);
        break;
      case XmlReader::Event::End:
        writer.end(xml.local_name());
        break;
      case XmlReader::Event::Text:
        writer.text(xml.text());
        break;
      case XmlReader::Event::Error:
        return {false, "XML parse error: " + xml.error()};
      case XmlReader::Event::Eof:
        return {true, writer.finish()};
    }
  }
}

}  // namespace quillora
