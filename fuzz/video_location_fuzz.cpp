// MP4 and MOV location removal: whatever the bytes, walking the top-level
// boxes never reads outside the file and lists movie boxes inside it;
// scrubbing a movie box keeps its length, and a scrubbed box has nothing
// left to scrub.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/preparation/video_location.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velna::core;
  const ReadAt read = [data, size](std::uint64_t offset, std::span<std::uint8_t> into) {
    if (offset > size || into.size() > size - offset) std::abort();
    std::copy_n(data + offset, into.size(), into.begin());
    return true;
  };
  const TopLevelBoxes boxes = walkTopLevelBoxes(size, read);
  for (const IsoBox& box : boxes.movieBoxes) {
    if (box.end > size || box.payload > box.end) std::abort();
  }
  std::vector<std::uint8_t> contents(data, data + size);
  scrubMovieBox(contents);
  if (contents.size() != size || scrubMovieBox(contents)) std::abort();
  return 0;
}
