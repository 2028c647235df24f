/*
 * Reads box headers with bounds checked against a limit: readIsoBox works from the header bytes
 * alone, and boxAt clamps the limit to the buffer before passing it the header bytes there, up to
 * 16.
 */
#include "core/preparation/iso_boxes.h"

#include <algorithm>

#include "core/preparation/byte_order.h"

namespace velna::core {

std::optional<IsoBox> readIsoBox(std::span<const std::uint8_t> header, std::uint64_t at, std::uint64_t limit) {
  if (at > limit || limit - at < 8 || header.size() < 8) return std::nullopt;
  IsoBox box;
  box.begin = at;
  box.type = byte_order::be32(header, 4);
  std::uint64_t size = byte_order::be32(header, 0);
  box.payload = at + 8;
  if (size == 1) {
    if (header.size() < 16 || limit - at < 16) return std::nullopt;
    size = byte_order::be64(header, 8);
    box.payload = at + 16;
  } else if (size == 0) {
    // Size 0 makes the box run to the limit.
    size = limit - at;
  }
  // The size must cover its own header, 8 or 16 bytes, and fit: at 100 with a limit of 150, a size
  // of 60 is refused.
  if (size < box.payload - at || size > limit - at) return std::nullopt;
  box.end = at + size;
  return box;
}

std::optional<IsoBox> boxAt(std::span<const std::uint8_t> bytes, std::uint64_t at, std::uint64_t limit) {
  limit = std::min<std::uint64_t>(limit, bytes.size());
  if (at >= limit) return std::nullopt;
  const std::uint64_t available = std::min<std::uint64_t>(16, limit - at);
  return readIsoBox(bytes.subspan(at, available), at, limit);
}

}  // namespace velna::core
