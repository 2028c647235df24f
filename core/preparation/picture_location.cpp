/*
 * Hands a picture to the location remover for its format; HEIC and AVIF share one remover, only
 * JPEG takes `jpegMode`, and Other gets nothing back.
 */
#include "core/preparation/picture_location.h"

#include "core/preparation/chunk_location.h"
#include "core/preparation/heif_location.h"

namespace velna::core {

std::optional<std::vector<std::uint8_t>> removePictureLocation(std::span<const std::uint8_t> picture,
                                                               PictureFormat format, JpegMode jpegMode) {
  switch (format) {
    case PictureFormat::Jpeg: return removeJpegLocation(picture, jpegMode);
    case PictureFormat::Png: return removePngLocation(picture);
    case PictureFormat::Webp: return removeWebpLocation(picture);
    case PictureFormat::Heic:
    case PictureFormat::Avif: return removeHeifLocation(picture);
    case PictureFormat::Gif: return removeGifLocation(picture);
    case PictureFormat::Other: break;
  }
  return std::nullopt;
}

}  // namespace velna::core
