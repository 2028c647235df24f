// Feeds arbitrary Range headers, against file sizes taken from the input, to
// the media streams' range reader: it must never crash, and what it answers
// must lie inside the file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/io/range_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using velna::host::RangeAnswer;
  std::uint64_t fileSize = 1;
  if (size >= sizeof fileSize) {
    std::memcpy(&fileSize, data, sizeof fileSize);
    data += sizeof fileSize;
    size -= sizeof fileSize;
  }
  // Sizes the media streams accept (up to 2 GiB), never 0: that is answered
  // before any header is read.
  fileSize = fileSize % 2147483648u + 1;
  const RangeAnswer answer =
      velna::host::interpretRange(std::string_view(reinterpret_cast<const char*>(data), size), fileSize);
  switch (answer.kind) {
    case RangeAnswer::Kind::Whole:
      if (answer.start != 0 || answer.end != fileSize - 1) __builtin_trap();
      break;
    case RangeAnswer::Kind::Range:
      if (answer.start > answer.end || answer.end >= fileSize) __builtin_trap();
      break;
    case RangeAnswer::Kind::Unsatisfiable:
      break;
  }
  return 0;
}
