// The PDF export's capture: the page hands over its print copy (HTML and style sheets), which a
// view of its own lays out at the copy's width, photographs one page slice at a time and places
// on A4 pages (cairo's PDF surface, JPEG slices, a page number at each foot). Memory holds one
// slice at a time, never the whole document's bitmap.
#pragma once

#include <string>

#include "bridge/dispatcher.h"
#include "platform/gtk/web_host.h"

namespace quillora {

// pdf_capture_open {styles, html, width, scale} -> {width, height} in image pixels
// pdf_capture_pages {breaks, offset}           -> the PDF's bytes; `pdf-progress` events meanwhile
// pdf_capture_close {}                          -> null
// pdf_open_exported {path}                      -> null; only the path the latest save dialog gave
void register_pdf_services(Dispatcher& d, WebHost& host);

// A4 page layout of the export, in PDF points.
struct PdfPageLayout {
  static constexpr double kPointsPerMm = 72.0 / 25.4;
  static constexpr double kPageWidth = 210 * kPointsPerMm;
  static constexpr double kPageHeight = 297 * kPointsPerMm;
  static constexpr double kMargin = 15 * kPointsPerMm;
  static constexpr double kContentWidth = 180 * kPointsPerMm;
  static constexpr double kFooterX = 105 * kPointsPerMm;
  static constexpr double kFooterBaseline = 289.5 * kPointsPerMm;
  static constexpr double kFooterSize = 9;
  static constexpr double kFooterGrey = 180.0 / 255.0;
  static constexpr int kJpegQuality = 92;
};

}  // namespace quillora
