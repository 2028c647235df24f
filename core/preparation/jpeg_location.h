// Location removal for JPEG files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velna::core {

enum class JpegMode {
  // Edits in place: the GPS directory of every EXIF segment is removed and
  // GPS entries of every XMP segment blanked; data after the image (an
  // appended motion-photo video or second image) is dropped together with
  // the XMP entries that describe it.
  Light,
  // Rebuilds the file from the JFIF segment, colour profiles, APP14, the
  // non-application segments and comments, plus an EXIF segment holding only
  // the orientation when it is not 1. Used for the smaller copy.
  Full,
};

// Nothing when the file is not a JPEG this can read to its image data: the
// caller cannot know it is clean.
std::optional<std::vector<std::uint8_t>> removeJpegLocation(std::span<const std::uint8_t> jpeg, JpegMode mode);

// The EXIF orientation (1–8) of a JPEG; 1 when it has none.
int jpegOrientation(std::span<const std::uint8_t> jpeg);

}  // namespace velna::core
