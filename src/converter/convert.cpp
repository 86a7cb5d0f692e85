#include "convert.h"

namespace quillora {

ConvertOutcome convert_request(std::string_view, bool, const std::optional<std::string>&) {
  return {false, "Unsupported document kind"};
}

}  // namespace quillora
