/*
 * Encodes a photo either as its smaller copy or re-encoded whole, choosing the format by
 * transparency. The smaller copy is first scaled to fit the edge limit, then encoded down a
 * quality ladder until it fits the byte limit, with the deadline checked before each encode.
 */
#include "core/preparation/smaller_copy.h"

#include <array>

namespace velna::core {
namespace {

constexpr std::array<int, 5> kJpegLadder = {86, 80, 74, 66, 58};
constexpr std::array<int, 5> kWebpLadder = {84, 78, 70, 62, 54};
constexpr int kReencodeQuality = 92;

template <typename Encode>
std::vector<std::uint8_t> downLadder(const std::array<int, 5>& ladder, const Deadline& deadline, Encode encode) {
  std::vector<std::uint8_t> bytes;
  for (const int quality : ladder) {
    deadline.check();
    bytes = encode(quality);
    if (bytes.size() <= kSmallerCopyBytes) break;
  }
  return bytes;
}

EncodedPicture sized(const vips::VImage& image, std::vector<std::uint8_t> bytes, std::string_view mime,
                     std::string_view extension) {
  // Width and height come from the image that was encoded, so for a smaller copy they are the
  // scaled size.
  return {std::move(bytes), mime, extension, image.width(), image.height()};
}

}  // namespace

EncodedPicture encodeSmallerCopy(const Picture& picture, const Deadline& deadline) {
  const vips::VImage scaled = fitWithin(picture.image, kSmallerCopyEdge);
  if (!picture.transparent) {
    return sized(scaled, downLadder(kJpegLadder, deadline, [&](int quality) { return encodeJpeg(scaled, quality); }),
                 "image/jpeg", "jpg");
  }
  std::vector<std::uint8_t> png = encodePng(scaled);
  // A PNG that fits is kept, and one that does not fit stays PNG anyway when WebP cannot be
  // encoded.
  if (png.size() <= kSmallerCopyBytes || !canEncodeWebp()) return sized(scaled, std::move(png), "image/png", "png");
  return sized(scaled, downLadder(kWebpLadder, deadline, [&](int quality) { return encodeWebp(scaled, quality); }),
               "image/webp", "webp");
}

EncodedPicture reencodePicture(const Picture& picture) {
  if (picture.transparent) return sized(picture.image, encodePng(picture.image), "image/png", "png");
  return sized(picture.image, encodeJpeg(picture.image, kReencodeQuality), "image/jpeg", "jpg");
}

}  // namespace velna::core
