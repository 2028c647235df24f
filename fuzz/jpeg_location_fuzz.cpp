// JPEG location removal and the EXIF and XMP edits inside it: whatever the
// bytes, no crash; the light mode never grows the file, EXIF (TIFF) and XMP
// edits keep its length, the full mode rebuilt again gives the same bytes,
// and the orientation read is 1–8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/preparation/exif_location.h"
#include "core/preparation/jpeg_location.h"
#include "core/preparation/xmp_location.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velna::core;
  const std::span<const std::uint8_t> input(data, size);
  if (const auto light = removeJpegLocation(input, JpegMode::Light)) {
    if (light->size() > size) std::abort();
  }
  if (const auto full = removeJpegLocation(input, JpegMode::Full)) {
    const auto again = removeJpegLocation(*full, JpegMode::Full);
    if (!again || *again != *full) std::abort();
  }
  const int orientation = jpegOrientation(input);
  if (orientation < 1 || orientation > 8) std::abort();
  std::vector<std::uint8_t> tiff(input.begin(), input.end());
  removeExifGps(tiff);
  if (tiff.size() != size || exifOrientation(tiff) < 1 || exifOrientation(tiff) > 8) std::abort();
  for (const XmpEntries entries : {XmpEntries::Location, XmpEntries::MotionPhoto}) {
    std::vector<std::uint8_t> xmp(input.begin(), input.end());
    blankXmpEntries(xmp, entries);
    if (xmp.size() != size) std::abort();
  }
  return 0;
}
