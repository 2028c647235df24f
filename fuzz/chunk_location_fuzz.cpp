// PNG, WebP and GIF location removal: whatever the bytes, no crash; a
// cleaned PNG or GIF is no larger and cleaning it again changes nothing; a
// cleaned WebP grows by at most the pad byte of a last chunk and cleans to
// itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/preparation/chunk_location.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velna::core;
  const std::span<const std::uint8_t> input(data, size);
  if (const auto png = removePngLocation(input)) {
    const auto again = removePngLocation(*png);
    if (png->size() > size || !again || *again != *png) std::abort();
  }
  if (const auto webp = removeWebpLocation(input)) {
    const auto again = removeWebpLocation(*webp);
    if (webp->size() > size + 1 || !again || *again != *webp) std::abort();
  }
  if (const auto gif = removeGifLocation(input)) {
    const auto again = removeGifLocation(*gif);
    if (gif->size() > size || !again || *again != *gif) std::abort();
  }
  isAnimatedPng(input);
  return 0;
}
