#pragma once
// Small text helpers shared by the converters: strict UTF-8 checking, the white-space trim
// applied to finished DOCX and XLSX text, ASCII lower-casing and the decimal reader used
// for style levels, sheet numbers and shared-string indexes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillora::text {

// Empty when `bytes` is valid UTF-8; otherwise a one-line description of the first fault,
// with its byte offset (for example "invalid byte 0xE9 at offset 12").
std::optional<std::string> utf8_fault(std::string_view bytes);

// Removes every character with the Unicode White_Space property from both ends.
std::string_view trim_white_space(std::string_view s);

// Lower-cases A-Z only; every other byte is kept as it is.
std::string ascii_lower(std::string_view s);

// An unsigned decimal number: digits only, after at most one leading "+". Empty on anything
// else, or when the number is above `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max);

}  // namespace quillora::text
