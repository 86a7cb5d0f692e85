/*
 * Picks the converter for a file by its kind and turns each failure into an outcome with a
 * message. A request passes its checks before any parsing starts, then goes through the same
 * dispatch that direct callers use. Each entry point runs its body in its own guard, so an
 * exception is caught at the innermost level and outer levels see an ordinary outcome.
 */
#include "convert.h"

#include <exception>
#include <new>

#include "converters.h"
#include "text.h"

namespace quillora {

namespace {

// Space and tab pass; DEL and every byte of a non-ASCII UTF-8 character fail. An empty value
// passes.
bool is_header_text(std::string_view value) {
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 32 || b > 126)) return false;
  }
  return true;
}

// Conversions hold whole files and their text in memory; running out of it, or any other
// failure of a library underneath, becomes a message instead of ending the process.
template <class F>
ConvertOutcome guarded(F&& convert) noexcept {
  try {
    return convert();
  } catch (const std::bad_alloc&) {
    return {false, "Out of memory while converting"};
  } catch (const std::exception& e) {
    return {false, std::string("Conversion failed: ") + e.what()};
  } catch (...) {
    return {false, "Conversion failed"};
  }
}

}  // namespace

ConvertOutcome convert_to_markdown(std::string_view bytes, std::string_view kind) {
  return guarded([&]() -> ConvertOutcome {
    const std::string lowered = text::ascii_lower(kind);
    if (lowered == "docx") return docx_to_markdown(bytes);
    if (lowered == "xlsx") return xlsx_to_markdown(bytes);
    if (lowered == "html" || lowered == "htm") return html_to_markdown(bytes);
    // The message shows the lowered kind: "PDF" gives ".pdf".
    return {false, "Unsupported format: ." + lowered};
  });
}

ConvertOutcome convert_request(std::string_view body, bool body_is_raw, const std::optional<std::string>& kind_header) {
  return guarded([&]() -> ConvertOutcome {
    if (!body_is_raw) return {false, "Expected raw bytes body"};
    if (body.size() > kMaxConvertBodyBytes) {
      // Whole megabytes, rounded down: 60,000,000 bytes reads as 57 MB.
      return {false, "File too large: " + std::to_string(body.size() / (1024 * 1024)) + " MB (max " +
                         std::to_string(kMaxConvertBodyBytes / (1024 * 1024)) + " MB)"};
    }
    // An empty header gets past this and ends as an unsupported format.
    if (!kind_header || !is_header_text(*kind_header)) return {false, "Missing X-Kind header"};
    return convert_to_markdown(body, *kind_header);
  });
}

ConvertOutcome converter::convert_request(std::string_view body, bool body_is_raw,
                                          std::optional<std::string_view> kind_header) {
  return guarded([&]() -> ConvertOutcome {
    // Stays empty when there is no header, so that case is still reported as missing.
    std::optional<std::string> kind;
    if (kind_header) kind.emplace(*kind_header);
    return quillora::convert_request(body, body_is_raw, kind);
  });
}

}  // namespace quillora
