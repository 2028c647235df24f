/*
 * Strips metadata from PNG, WebP and GIF by walking each format's own chunk or block framing and
 * copying every piece except those that can hold text, Exif, XMP or timestamps. eachPngChunk is
 * shared by removePngLocation and isAnimatedPng, and its visitor decides whether the walk goes on.
 * The WebP pass rewrites the RIFF size and clears the VP8X metadata flags so the header matches
 * what remains. The GIF pass follows sub-block lengths to find where each block ends. Framing that
 * cannot be read to its end marker yields no result rather than a partial copy.
 */
#include "core/preparation/chunk_location.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>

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
  // Twelve bytes are the length, type and CRC around each chunk's data; fewer than that left means
  // the data ended before IEND.
  while (byte_order::fits(png.size(), at, 12)) {
    const std::uint32_t length = byte_order::be32(png, at);
    // Lengths above 2^31 - 1 are refused, and the fits check covers the data too, so a chunk
    // cannot claim bytes past the buffer.
    if (length > 0x7FFFFFFF || !byte_order::fits(png.size(), at, std::size_t{12} + length)) return false;
    const Chunk chunk{byte_order::be32(png, at + 4), at, at + 12 + length};
    // A visitor that returns false stops the walk early, and that still counts as success.
    if (!visit(chunk)) return true;
    // Nothing after IEND is visited, which is how removePngLocation leaves trailing bytes out.
    if (chunk.type == fourcc("IEND")) return true;
    at = chunk.end;
  }
  return false;
}

}  // namespace

std::optional<Bytes> removePngLocation(std::span<const std::uint8_t> png) {
  static constexpr std::array<std::uint32_t, 5> kDropped = {fourcc("tEXt"), fourcc("zTXt"), fourcc("iTXt"),
                                                            fourcc("eXIf"), fourcc("tIME")};
  // The signature is written first because the walk only visits the chunks after it.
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
    // The walk stops at the first acTL or the first IDAT, so an acTL that comes after the image
    // data does not count.
    return !animated && chunk.type != fourcc("IDAT");
  });
  return animated;
}

std::optional<Bytes> removeWebpLocation(std::span<const std::uint8_t> webp) {
  if (webp.size() < 12 || byte_order::be32(webp, 0) != fourcc("RIFF") || byte_order::be32(webp, 8) != fourcc("WEBP")) {
    return std::nullopt;
  }
  // The RIFF size counts from byte 8; a size larger than the file is clamped to the file, and any
  // bytes past riffEnd are not copied.
  const std::size_t riffEnd = std::min<std::size_t>(webp.size(), std::size_t{8} + byte_order::le32(webp, 4));
  Bytes out(webp.begin(), webp.begin() + 12);
  std::size_t at = 12;
  while (at < riffEnd) {
    if (!byte_order::fits(riffEnd, at, 8)) return std::nullopt;
    const std::uint32_t type = byte_order::be32(webp, at);
    const std::size_t length = byte_order::le32(webp, at + 4);
    // Chunk data is padded to an even length: a length of 5 takes 6 bytes after the 8-byte chunk
    // header.
    const std::size_t padded = length + (length & 1);
    // The pad byte of the last chunk is often left out.
    if (!byte_order::fits(riffEnd, at + 8, length)) return std::nullopt;
    const std::size_t end = std::min(riffEnd, at + 8 + padded);
    if (type != fourcc("EXIF") && type != fourcc("XMP ")) {
      const std::size_t start = out.size();
      out.insert(out.end(), webp.begin() + static_cast<std::ptrdiff_t>(at), webp.begin() + static_cast<std::ptrdiff_t>(end));
      // Restores a pad byte that was missing: a length-5 chunk at the very end copies 13 bytes
      // where 8 + 6 = 14 are due, so a zero is appended.
      if (end - at < 8 + padded) out.push_back(0);
      // The flags byte is the chunk's first data byte, 8 bytes past where the chunk begins in out.
      if (type == fourcc("VP8X") && length >= 1) out[start + 8] &= static_cast<std::uint8_t>(~(kVp8xExifFlag | kVp8xXmpFlag));
    }
    at = end;
  }
  // Rewrites the RIFF size as the output's length minus its first 8 bytes, since dropped chunks
  // shrank the file.
  byte_order::putLe32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
  return out;
}

namespace {

// After a GIF extension's label or an image's code size: the sub-blocks,
// each a length byte and that many bytes, up to the empty one. The position
// after it, or nothing when the data ends first.
std::optional<std::size_t> afterSubBlocks(std::span<const std::uint8_t> gif, std::size_t at) {
  while (at < gif.size()) {
    const std::size_t length = gif[at];
    if (length == 0) return at + 1;
    // Skips one length byte and that many data bytes; a length that reaches past the data ends the
    // loop with no result.
    at += 1 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Bytes> removeGifLocation(std::span<const std::uint8_t> gif) {
  static constexpr std::string_view kXmpApplication = "XMP DataXMP";
  constexpr std::size_t kHeader = 13;  // signature, version, screen descriptor
  if (gif.size() < kHeader || gif[0] != 'G' || gif[1] != 'I' || gif[2] != 'F') return std::nullopt;
  const auto tableSize = [](std::uint8_t flags) -> std::size_t {
    // A table has 2^(n+1) entries of 3 bytes, where n is the low three flag bits: n = 7 gives 3 ×
    // 256 = 768 bytes. With the top bit clear there is no table.
    return (flags & 0x80) != 0 ? 3 * (std::size_t{2} << (flags & 0x07)) : 0;
  };
  // Byte 10 holds the screen descriptor's flags; the header and the global table after it are
  // copied unchanged.
  std::size_t at = kHeader + tableSize(gif[10]);
  if (at > gif.size()) return std::nullopt;
  Bytes out(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(at));
  while (at < gif.size()) {
    const std::size_t begin = at;
    std::optional<std::size_t> end;
    bool dropped = false;
    if (gif[at] == 0x3B) {  // trailer: the picture ends here
      out.push_back(0x3B);
      return out;
    }
    if (gif[at] == 0x21 && at + 1 < gif.size()) {  // extension: introducer, label, sub-blocks
      const std::uint8_t label = gif[at + 1];
      // An XMP application extension starts with the block size 11 followed by the 11 bytes "XMP
      // DataXMP".
      const bool xmp = label == 0xFF && byte_order::fits(gif.size(), at + 2, 1 + kXmpApplication.size()) &&
                       gif[at + 2] == kXmpApplication.size() &&
                       std::equal(kXmpApplication.begin(), kXmpApplication.end(), gif.begin() + static_cast<std::ptrdiff_t>(at + 3),
                                  [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
      // 0xFE is the comment extension label; all other extensions are kept.
      dropped = xmp || label == 0xFE;
      end = afterSubBlocks(gif, at + 2);
    } else if (gif[at] == 0x2C && byte_order::fits(gif.size(), at, 10)) {  // image: descriptor, table, code size, data
      // The image descriptor is 10 bytes with its flags at byte 9. The local table follows it,
      // then one code-size byte before the sub-blocks.
      const std::size_t data = at + 10 + tableSize(gif[at + 9]) + 1;
      if (data <= gif.size()) end = afterSubBlocks(gif, data);
    }
    // Any other leading byte, or a block cut short, leaves end empty, and the whole removal fails.
    if (!end || *end > gif.size()) return std::nullopt;
    if (!dropped) out.insert(out.end(), gif.begin() + static_cast<std::ptrdiff_t>(begin), gif.begin() + static_cast<std::ptrdiff_t>(*end));
    at = *end;
  }
  return std::nullopt;  // no trailer
}

}  // namespace velna::core
