// libFuzzer target: any bytes through the DOCX converter, as the bridge command hands them over.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const quillora::ConvertOutcome out = quillora::convert_request(bytes, true, std::string("docx"));
  // A message is always one line; the Markdown may be anything.
  if (!out.ok && out.text.find('\n') != std::string::npos) __builtin_trap();
  return 0;
}
