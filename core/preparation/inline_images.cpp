/*
 * Builds the two inline previews as data addresses. The thumbnail tries each edge, largest first,
 * and each quality from high to low. It keeps the first encoding that fits within
 * kMaxThumbnailBytes, so a smaller edge is tried only after every quality failed at the larger
 * one. The placeholder is a single small JPEG.
 */
#include "core/preparation/inline_images.h"

#include <array>

#include "core/preparation/data_address.h"
#include "core/preparation/picture_codec.h"

namespace velna::core {
namespace {

constexpr std::array<int, 3> kThumbnailEdges = {kLargestThumbnailEdge, 320, 240};
constexpr std::array<int, 4> kThumbnailQualities = {72, 62, 52, 42};
constexpr int kPlaceholderEdge = 24;
constexpr int kPlaceholderQuality = 50;

}  // namespace

std::optional<std::string> thumbnailAddress(const vips::VImage& picture, const Deadline& deadline) {
  // The format is chosen once, so every attempt uses the same encoder and MIME type.
  const bool webp = canEncodeWebp();
  for (const int edge : kThumbnailEdges) {
    const vips::VImage scaled = fitWithin(picture, edge);
    for (const int quality : kThumbnailQualities) {
      // Checked before each encode, since up to twelve encodes may run.
      deadline.check();
      const std::vector<std::uint8_t> encoded = webp ? encodeWebp(scaled, quality) : encodeJpeg(scaled, quality);
      if (encoded.size() <= kMaxThumbnailBytes) return dataAddress(webp ? "image/webp" : "image/jpeg", encoded);
    }
  }
  return std::nullopt;
}

std::string placeholderAddress(const vips::VImage& picture) {
  return dataAddress("image/jpeg", encodeJpeg(fitWithin(picture, kPlaceholderEdge), kPlaceholderQuality));
}

}  // namespace velna::core
