// The service's answers about a multipart upload: whatever they hold, reading
// them raises at most UnreadableResponse, and only part numbers from 1 and
// texts come out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/api/answer.h"
#include "core/json/json_depth.h"
#include "core/uploads/upload_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velna::core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (size > 1 << 16 || !textDepthAtMost(text, 64)) return 0;
  const Answer answer = parseJson(text);
  try {
    for (const std::uint64_t part : readStoredParts(answer)) {
      if (part < 1) std::abort();
    }
  } catch (const UnreadableResponse&) {
  }
  try {
    for (const auto& [part, url] : readPartAddresses(answer)) {
      if (part < 1) std::abort();
    }
  } catch (const UnreadableResponse&) {
  }
  return 0;
}
