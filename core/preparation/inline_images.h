// The small pictures a descriptor carries inline, so a receiver shows
// something before downloading: the thumbnail and the blurred placeholder.
#pragma once

#include <optional>
#include <string>

#include <vips/vips8>

#include "core/preparation/deadline.h"

namespace velna::core {

inline constexpr std::size_t kMaxThumbnailBytes = 40960;
inline constexpr int kLargestThumbnailEdge = 480;  // what a picture is decoded at for its previews

// WebP (JPEG on #F8F7F3 when WebP cannot be encoded) at a longer edge of
// 480, 320 and then 240 pixels, each down the quality ladder, until one is
// at most 40,960 bytes; nothing when none is. As a data address.
std::optional<std::string> thumbnailAddress(const vips::VImage& picture, const Deadline& deadline);

// A JPEG of quality 0.5 with a longer edge of 24 pixels, as a data address.
std::string placeholderAddress(const vips::VImage& picture);

}  // namespace velna::core
