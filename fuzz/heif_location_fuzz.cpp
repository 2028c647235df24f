// HEIC and AVIF location removal: whatever the bytes, no crash, and a
// cleaned file keeps its length (every edit is in place).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/preparation/heif_location.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velna::core;
  if (const auto cleaned = removeHeifLocation(std::span<const std::uint8_t>(data, size))) {
    if (cleaned->size() != size) std::abort();
  }
  return 0;
}
