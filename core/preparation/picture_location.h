// Location removal for a picture of any format this sends as a photo.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/preparation/jpeg_location.h"
#include "core/preparation/picture_format.h"

namespace velna::core {

// The picture without location data, its picture bytes untouched; nothing
// for a file whose metadata cannot be read or a format this does not edit.
std::optional<std::vector<std::uint8_t>> removePictureLocation(std::span<const std::uint8_t> picture,
                                                               PictureFormat format, JpegMode jpegMode);

}  // namespace velna::core
