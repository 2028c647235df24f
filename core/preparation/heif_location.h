// Location removal for HEIC and AVIF files: the EXIF and XMP items that the
// metadata box lists are edited in place wherever their bytes lie.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velna::core {

// The largest metadata box (and metadata item) this edits.
inline constexpr std::uint64_t kMaxHeifMetadata = 16 * 1024 * 1024;

// Nothing when the boxes cannot be read, the metadata box or an item is
// larger than kMaxHeifMetadata, or an item's bytes cannot be found.
std::optional<std::vector<std::uint8_t>> removeHeifLocation(std::span<const std::uint8_t> heif);

}  // namespace velna::core
