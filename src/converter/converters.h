#pragma once
// The three converters behind convert_to_markdown(). Each takes the whole file and returns
// Markdown, or a one-line message.

#include <string_view>

#include "convert.h"

namespace quillora {

ConvertOutcome docx_to_markdown(std::string_view bytes);
ConvertOutcome xlsx_to_markdown(std::string_view bytes);
ConvertOutcome html_to_markdown(std::string_view bytes);

}  // namespace quillora
