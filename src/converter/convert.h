#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillora {

struct ConvertOutcome {
  bool ok;
  std::string text;  // Markdown when ok, else the one-line message
};

// body_is_raw: false when the page sent JSON arguments instead of a raw byte body.
// kind_header: the value of the X-Kind request header, if present.
ConvertOutcome convert_request(std::string_view body, bool body_is_raw,
                               const std::optional<std::string>& kind_header);

}  // namespace quillora
