#include "core/preparation/chunk_location.h"

#include <algorithm>
#include <array>
#include <functional>

#include "core/preparation/byte_order.h"

namespace velna::core {
namespace {

using Bytes = std::vector<std::uint8_t>;
using byte_order::fourcc;

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint8_t kVp8xExifFlag = 0x08;
constexpr std::uint8_t kVp8xXmpFlag = 0x04;

struct Chunk {
  std::uint32_t type = 0;
  std::size_t begin = 0;  // the length field
  std::size_t end = 0;    // after the CRC
};

// Calls `visit` for each chunk up to and including IEND; false when a chunk
// runs past the data or IEND never comes.
bool eachPngChunk(std::span<const std::uint8_t> png, const std::function<bool(const Chunk&)>& visit) {
  if (png.size() < kPngSignature.size() || !std::equal(kPngSignature.begin(), kPngSignature.end(), png.begin())) {
    return false;
  }
  std::size_t at = kPngSignature.size();
  while (byte_order::fits(png.size(), at, 12)) {
    const std::uint32_t length = byte_order::be32(png, at);
    if (length > 0x7FFFFFFF || !byte_order::fits(png.size(), at, std::size_t{12} + length)) return false;
    const Chunk chunk{byte_order::be32(png, at + 4), at, at + 12 + length};
    if (!visit(chunk)) return true;
    if (chunk.type == fourcc("IEND")) return true;
    at = chunk.end;
  }
  return false;
}

}  // namespace

std::optional<Bytes> removePngLocation(std::span<const std::uint8_t> png) {
  static constexpr std::array<std::uint32_t, 5> kDropped = {fourcc("tEXt"), fourcc("zTXt"), fourcc("iTXt"),
                                                            fourcc("eXIf"), fourcc("tIME")};
  Bytes out(kPngSignature.begin(), kPngSignature.end());
  const bool complete = eachPngChunk(png, [&](const Chunk& chunk) {
    if (std::find(kDropped.begin(), kDropped.end(), chunk.type) == kDropped.end()) {
      out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(chunk.begin),
                 png.begin() + static_cast<std::ptrdiff_t>(chunk.end));
    }
    return true;
  });
  if (!complete) return std::nullopt;
  return out;
}

bool isAnimatedPng(std::span<const std::uint8_t> png) {
  bool animated = false;
  eachPngChunk(png, [&](const Chunk& chunk) {
    animated = animated || chunk.type == fourcc("acTL");
    return !animated && chunk.type != fourcc("IDAT");
  });
  return animated;
}

std::optional<Bytes> removeWebpLocation(std::span<const std::uint8_t> webp) {
  if (webp.size() < 12 || byte_order::be32(webp, 0) != fourcc("RIFF") || byte_order::be32(webp, 8) != fourcc("WEBP")) {
    return std::nullopt;
  }
  const std::size_t riffEnd = std::min<std::size_t>(webp.size(), std::size_t{8} + byte_order::le32(webp, 4));
  Bytes out(webp.begin(), webp.begin() + 12);
  std::size_t at = 12;
  while (at < riffEnd) {
    if (!byte_order::fits(riffEnd, at, 8)) return std::nullopt;
    const std::uint32_t type = byte_order::be32(webp, at);
    const std::size_t length = byte_order::le32(webp, at + 4);
    const std::size_t padded = length + (length & 1);
    // The pad byte of the last chunk is often left out.
    if (!byte_order::fits(riffEnd, at + 8, length)) return std::nullopt;
    const std::size_t end = std::min(riffEnd, at + 8 + padded);
    if (type != fourcc("EXIF") && type != fourcc("XMP ")) {
      const std::size_t start = out.size();
      out.insert(out.end(), webp.begin() + static_cast<std::ptrdiff_t>(at), webp.begin() + static_cast<std::ptrdiff_t>(end));
      if (end - at < 8 + padded) out.push_back(0);
      if (type == fourcc("VP8X") && length >= 1) out[start + 8] &= static_cast<std::uint8_t>(~(kVp8xExifFlag | kVp8xXmpFlag));
    }
    at = end;
  }
  byte_order::putLe32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
  return out;
}

}  // namespace velna::core
