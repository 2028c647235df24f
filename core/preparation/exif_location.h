// The GPS part of EXIF data (a TIFF structure), edited in place so that
// everything else keeps its offsets.
#pragma once

#include <cstdint>
#include <span>

namespace velna::core {

// Zeroes the GPS information directory and its values, deletes the pointer
// to it from the main directory, and blanks the GPS entries of an XMP
// packet the main directory holds. False when the TIFF header or the
// main directory cannot be read: the caller cannot know the data is clean.
bool removeExifGps(std::span<std::uint8_t> tiff);

// The orientation (1–8) the main directory gives; 1 when absent or invalid.
int exifOrientation(std::span<const std::uint8_t> tiff);

}  // namespace velna::core
