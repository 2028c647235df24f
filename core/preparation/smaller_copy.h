// The smaller copy of a photo: at most 1,600 pixels on its longer edge and,
// where the encoders' quality ladders reach it, at most 500,000 bytes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/preparation/deadline.h"
#include "core/preparation/picture_codec.h"

namespace velna::core {

inline constexpr int kSmallerCopyEdge = 1600;
inline constexpr std::size_t kSmallerCopyBytes = 500000;

struct EncodedPicture {
  std::vector<std::uint8_t> bytes;
  std::string_view mime;
  std::string_view extension;
  int width = 0;
  int height = 0;
};

// Transparent pictures become PNG, or WebP down its ladder when the PNG is
// too large; others JPEG down its ladder. The last rung is used even when
// it is still too large.
EncodedPicture encodeSmallerCopy(const Picture& picture, const Deadline& deadline);

// The picture re-encoded whole: PNG when transparent, else JPEG 0.92.
EncodedPicture reencodePicture(const Picture& picture);

}  // namespace velna::core
