// Location removal for the picture formats made of chunks or blocks, PNG,
// WebP and GIF: the pieces that may hold metadata are dropped, the picture
// pieces are copied.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velna::core {

// Drops tEXt, zTXt, iTXt, eXIf and tIME chunks and anything after IEND.
// Nothing when the chunk structure cannot be read.
std::optional<std::vector<std::uint8_t>> removePngLocation(std::span<const std::uint8_t> png);

// Drops the EXIF and XMP chunks and clears their flags in the VP8X header.
// Nothing when the chunk structure cannot be read.
std::optional<std::vector<std::uint8_t>> removeWebpLocation(std::span<const std::uint8_t> webp);

// Drops XMP application extensions and comment extensions. Nothing when
// the block structure cannot be read.
std::optional<std::vector<std::uint8_t>> removeGifLocation(std::span<const std::uint8_t> gif);

// An animated PNG names its frames in an acTL chunk before its image data.
bool isAnimatedPng(std::span<const std::uint8_t> png);

}  // namespace velna::core
