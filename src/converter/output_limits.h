#pragma once

#include <cstdint>

namespace quillora {

// Largest Markdown text a table may grow to. Padding rows out to the widest row (or to a
// colspan) can turn a small, highly compressible input into an enormous output; beyond
// this the conversion stops with a message instead of exhausting memory.
inline constexpr std::uint64_t kMaxOutputBytes = 512ull * 1024 * 1024;

}  // namespace quillora
