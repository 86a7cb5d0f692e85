#pragma once
// Document conversion: the bytes of a DOCX, XLSX or HTML file in, Markdown text out.
// Pure functions: no state between calls, nothing logged, nothing written, nothing thrown.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillora {

struct ConvertOutcome {
  bool ok;
  std::string text;  // Markdown when ok, else the one-line message
};

// Largest request body accepted (exactly this size is accepted).
inline constexpr std::uint64_t kMaxConvertBodyBytes = 50ull * 1024 * 1024;

// The convert_to_markdown bridge command. Checks, in order: raw body, body size, X-Kind
// header present and made of tab or visible ASCII only; then converts.
// body_is_raw: false when the page sent JSON arguments instead of a raw byte body.
// kind_header: the value of the X-Kind request header (looked up case-insensitively by the
// shell), if present.
ConvertOutcome convert_request(std::string_view body, bool body_is_raw, const std::optional<std::string>& kind_header);

// Converts `bytes` as the kind names ("docx", "xlsx", "html" or "htm", in any ASCII case).
// The kind alone decides; the bytes are never sniffed.
ConvertOutcome convert_to_markdown(std::string_view bytes, std::string_view kind);

// The same entry under the spelling the shell's command handler uses.
namespace converter {
using quillora::ConvertOutcome;
ConvertOutcome convert_request(std::string_view body, bool body_is_raw, std::optional<std::string_view> kind_header);
}  // namespace converter

}  // namespace quillora
